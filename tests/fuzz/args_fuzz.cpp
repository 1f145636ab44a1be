// The driver's reading of its first argument against the rules, stated here
// independently: the mode letter picks one of four transforms (a layout and a
// direction), case-sensitive;
// the element size is C's strtol in base 10 (what atoi means), clamped to the
// signed 32-bit range, with 0 or less giving 4.
//
// Input: the first argument, up to its first NUL (an argument cannot hold one).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "args.h"
#include "fuzz_support.h"
#include "plait.h"

namespace {

plait_cli::transform expected_transform(char letter) {
    constexpr struct {
        char letter;
        plait_cli::transform run;
    } kModes[] = {{'C', {PLAIT_LAYOUT_BLOCK, false}},
                  {'D', {PLAIT_LAYOUT_BLOCK, true}},
                  {'c', {PLAIT_LAYOUT_NIBBLE, false}},
                  {'d', {PLAIT_LAYOUT_NIBBLE, true}}};
    for (const auto &mode : kModes)
        if (mode.letter == letter) return mode.run;
    return {0, false};
}

bool same(const plait_cli::transform &a, const plait_cli::transform &b) {
    return a.layout == b.layout && (a.layout == 0 || a.decode == b.decode);
}

uint32_t expected_size(const char *text) {
    // strtol saturates at the range of long, which is wider than int here.
    static_assert(sizeof(long) > sizeof(int));
    const long value = std::strtol(text, nullptr, 10);
    const long clamped = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    return clamped <= 0 ? 4u : static_cast<uint32_t>(clamped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string arg(reinterpret_cast<const char *>(data),
                          std::find(data, data + size, 0) - data);
    const char letter = arg.empty() ? '\0' : arg[0];
    fuzz::check(same(plait_cli::transform_for_letter(letter), expected_transform(letter)),
                "wrong transform for letter 0x%02x", static_cast<unsigned char>(letter));
    // The size follows the letter; the parser must also take any text at all.
    for (const char *text : {arg.c_str(), arg.c_str() + (arg.empty() ? 0 : 1)})
        fuzz::check(plait_cli::element_size(text) == expected_size(text),
                    "size of \"%s\": got %u, expected %u", text, plait_cli::element_size(text),
                    expected_size(text));
    return 0;
}
