// Every kernel and generic loop against the reference of the layout it
// writes, on the same input at fuzzer-chosen alignments.
//
// Input: byte 0 the input buffer's offset from a 64-byte boundary, byte 1 the
// output's, byte 2 the element size selector, the rest the data. Each input
// runs through every entry of the table, so a new kernel is one more line and
// the committed corpus covers it at once.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "kernels.h"
#include "oracle.h"
#include "tables.h"

namespace {

using fuzz::bytes;
using reference_fn = bytes(const bytes &, std::size_t);

// The size a generic loop gets from the input instead of a fixed one.
constexpr uint32_t kChosenSize = 0;

struct kernel_case {
    const char *name;
    transform_fn *kernel;
    reference_fn *reference;
    uint32_t elem_size;  // the layout's size; kChosenSize for the generic loops
};

constexpr kernel_case kCases[] = {
    {"byte_encode_2", byte_encode_2, oracle::byte_encode, 2},
    {"byte_decode_2", byte_decode_2, oracle::byte_decode, 2},
    {"byte_encode_3", byte_encode_3, oracle::byte_encode, 3},
    {"byte_decode_3", byte_decode_3, oracle::byte_decode, 3},
    {"byte_encode_4", byte_encode_4, oracle::byte_encode, 4},
    {"byte_decode_4", byte_decode_4, oracle::byte_decode, 4},
    {"byte_encode_8", byte_encode_8, oracle::byte_encode, 8},
    {"byte_decode_8", byte_decode_8, oracle::byte_decode, 8},
    {"byte_encode_16", byte_encode_16, oracle::byte_encode, 16},
    {"byte_decode_16", byte_decode_16, oracle::byte_decode, 16},
    {"byte_encode_generic", byte_encode_generic, oracle::byte_encode, kChosenSize},
    {"byte_decode_generic", byte_decode_generic, oracle::byte_decode, kChosenSize},
    {"byte_encode_2_vec", byte_encode_2_vec, oracle::blocked_encode, 2},
    {"byte_decode_2_vec", byte_decode_2_vec, oracle::blocked_decode, 2},
    {"byte_encode_4_vec", byte_encode_4_vec, oracle::blocked_encode, 4},
    {"byte_decode_4_vec", byte_decode_4_vec, oracle::blocked_decode, 4},
    {"byte_encode_8_vec", byte_encode_8_vec, oracle::blocked_encode, 8},
    {"byte_decode_8_vec", byte_decode_8_vec, oracle::blocked_decode, 8},
    {"nibble_encode_2_vec", nibble_encode_2_vec, oracle::nibble_encode, 2},
    {"nibble_decode_2_vec", nibble_decode_2_vec, oracle::nibble_decode, 2},
    {"nibble_encode_4_vec", nibble_encode_4_vec, oracle::nibble_encode, 4},
    {"nibble_decode_4_vec", nibble_decode_4_vec, oracle::nibble_decode, 4},
    {"nibble_encode_8_vec", nibble_encode_8_vec, oracle::nibble_encode, 8},
    {"nibble_decode_8_vec", nibble_decode_8_vec, oracle::nibble_decode, 8},
};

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
        c.kernel(src.data(), static_cast<uint32_t>(n), zeros.data(), chosen);
        c.kernel(src.data(), static_cast<uint32_t>(n), ones.data(), chosen);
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
