// Reading the command line: the mode letter, then an optional decimal
// element size; the number of transform workers.
#ifndef PLAIT_CLI_ARGS_H
#define PLAIT_CLI_ARGS_H

#include <cstddef>
#include <cstdint>

#include "plait.h"

namespace plait_cli {

// What a mode letter runs: a named layout of plait.h (doc/format.md) and a
// direction, so the bytes never depend on the library's process state.
struct transform {
    int layout;  // 0: the letter names no transform
    bool decode;

    explicit operator bool() const { return layout != 0; }
};

// "C" byte encode and "D" byte decode (the block layout), "c" nibble encode
// and "d" nibble decode (the nibble layout); no transform for any other first
// character (an empty argument included).
transform transform_for_letter(char letter);

// atoi semantics (leading white space, optional sign, digits up to the first
// non-digit, 0 without digits), saturated to the signed 32-bit range instead of
// overflowing; a result of 0 or less gives the default size 4.
uint32_t element_size(const char *text);

// -T's value (the text after "-T", as zstd writes it): plain decimal digits,
// 0 (every processor) to max; false for anything else (nothing, a sign,
// blanks, other characters, a larger number).
bool worker_count(const char *text, unsigned max, unsigned &workers);

}  // namespace plait_cli

#endif
