// Every kernel and generic loop against the reference of the layout it
// writes, on the same input at fuzzer-chosen alignments.
//
// Input: byte 0 the input buffer's offset from a 64-byte boundary, byte 1 the
// output's, byte 2 the element size selector, the rest the data. Each input
// runs through every kernel of the kernel list, so a new kernel is covered by
// the committed corpus at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "kernel_list.h"
#include "kernel_pairs.h"
#include "oracle.h"
#include "plait.h"

namespace {

using fuzz::bytes;
using support::reference_fn;

// The size a generic loop gets from the input instead of a fixed one.
constexpr uint32_t kChosenSize = plait::kAnySize;

struct kernel_case {
    const char *name;
    transform_fn *kernel;
    reference_fn *reference;
    uint32_t elem_size;  // the layout's size; kChosenSize for the generic loops
};

// The delta layouts, made of the installed tier's kernels and delta passes,
// through the named-layout operations.
template <int Layout, bool Decode>
void named(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t e) {
    (Decode ? plait_decode : plait_encode)(Layout, in, n, out, e);
}
template <int Layout, bool Decode>
bytes delta_reference(const bytes &in, std::size_t e) {
    const bool nibble = Layout == PLAIT_LAYOUT_NIBBLE_DELTA && (e == 2 || e == 4 || e == 8);
    if (nibble)
        return Decode ? oracle::nibble_delta_decode(in, e) : oracle::nibble_delta_encode(in, e);
    return Decode ? oracle::byte_delta_decode(in, e) : oracle::byte_delta_encode(in, e);
}
template <int Layout, bool Decode>
void add_delta(std::vector<kernel_case> &cases, const char *name) {
    cases.push_back({name, named<Layout, Decode>, delta_reference<Layout, Decode>, kChosenSize});
}

// Every kernel of the list this processor runs, at its own size; the entries
// for any size (the generic loops, kAnySize) and the delta layouts at the
// chosen one.
std::vector<kernel_case> all_cases() {
    std::vector<kernel_case> cases;
    for (const plait::kernel_info &k : plait::kernel_list) {
        if (!support::runs_here(k.tier)) continue;
        const bool encode = k.dir == plait::direction::encode;
        cases.push_back(
            {k.name, k.fn,
             encode ? support::reference_encoder(k.writes) : support::reference_decoder(k.writes),
             k.size});
    }
    add_delta<PLAIT_LAYOUT_BYTE_DELTA, false>(cases, "byte-delta encode");
    add_delta<PLAIT_LAYOUT_BYTE_DELTA, true>(cases, "byte-delta decode");
    add_delta<PLAIT_LAYOUT_NIBBLE_DELTA, false>(cases, "nibble-delta encode");
    add_delta<PLAIT_LAYOUT_NIBBLE_DELTA, true>(cases, "nibble-delta decode");
    return cases;
}

const std::vector<kernel_case> kCases = all_cases();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    constexpr std::size_t kHeader = 3;
    if (size < kHeader) return 0;
    const std::size_t in_offset = data[0], out_offset = data[1];
    const bytes in(data + kHeader, data + size);
    const std::size_t n = in.size();
    const uint32_t chosen = fuzz::pick_elem_size(data[2], n);

    fuzz::fenced src(n, in_offset, 0);
    src.load(in);
    for (const kernel_case &c : kCases) {
        const uint32_t e = c.elem_size == kChosenSize ? chosen : c.elem_size;
        // Two differently pre-filled outputs must come out equal: no byte is
        // left unwritten. A fixed-size kernel gets the chosen size too, and
        // must ignore it.
        fuzz::fenced zeros(n, out_offset, 0x00), ones(n, out_offset, 0xff);
        c.kernel(src.data(), n, zeros.data(), chosen);
        c.kernel(src.data(), n, ones.data(), chosen);
        const bytes out = zeros.contents();
        fuzz::check(out == ones.contents(), "%s: unwritten output byte, n=%zu e=%u", c.name, n, e);
        fuzz::check(out == c.reference(in, e), "%s: differs from its layout, n=%zu e=%u", c.name, n,
                    e);
        fuzz::check(zeros.guards_intact() && ones.guards_intact(),
                    "%s: wrote outside its output, n=%zu e=%u", c.name, n, e);
        fuzz::check(src.contents() == in && src.guards_intact(),
                    "%s: changed its input, n=%zu e=%u", c.name, n, e);
    }
    return 0;
}
