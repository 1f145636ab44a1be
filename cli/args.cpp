/*
 * Turns argument text into values: a mode letter into a layout and direction, digits into an
 * element size or a worker count. The size parser accepts any text and falls back to a default,
 * while the worker parser reports bad text to its caller. None keeps state between calls.
 */
#include "args.h"

#include <climits>
#include <cstdlib>

namespace plait_cli {

transform transform_for_letter(char letter) {
    switch (letter) {
        case 'C':
            return {PLAIT_LAYOUT_BLOCK, false};
        case 'D':
            return {PLAIT_LAYOUT_BLOCK, true};
        case 'c':
            return {PLAIT_LAYOUT_NIBBLE, false};
        case 'd':
            return {PLAIT_LAYOUT_NIBBLE, true};
        default:
            return {0, false};
    }
}

namespace {

// The white space that atoi skips in the "C" locale.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int saturating_atoi(const char *s) {
    while (is_space(*s))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    // Accumulate toward the sign so that INT_MIN itself is representable.
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const int digit = *s - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        // Checked after each digit, so value is within int range before the next multiplication
        // and long long cannot overflow.
        if (value > INT_MAX) return INT_MAX;
        if (value < INT_MIN) return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace

uint32_t element_size(const char *text) {
    const int size = saturating_atoi(text);
    // Tested while still signed: cast first, -1 would become 4294967295.
    return size <= 0 ? 4u : static_cast<uint32_t>(size);
}

bool worker_count(const char *text, unsigned max, unsigned &workers) {
    // Without this, empty text would skip the loop and succeed as 0, meaning every processor.
    if (*text == '\0') return false;
    unsigned long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > max) return false;
    }
    // Written only on success; a rejected argument leaves the caller's value untouched.
    workers = static_cast<unsigned>(value);
    return true;
}

}  // namespace plait_cli
