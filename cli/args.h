// Reading the first command-line argument: a mode letter, then an optional
// decimal element size.
#ifndef PLAIT_CLI_ARGS_H
#define PLAIT_CLI_ARGS_H

#include <cstdint>

#include "plait.h"

namespace plait_cli {

using transform = void (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t);

// "C" byte encode, "D" byte decode, "c" nibble encode, "d" nibble decode;
// nullptr for any other first character (an empty argument included).
transform transform_for_letter(char letter);

// atoi semantics (leading white space, optional sign, digits up to the first
// non-digit, 0 without digits), saturated to the signed 32-bit range instead of
// overflowing; a result of 0 or less gives the default size 4.
uint32_t element_size(const char *text);

}  // namespace plait_cli

#endif
