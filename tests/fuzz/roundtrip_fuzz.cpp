// Decoding what an entry point encoded gives back the input, for both
// transforms, and the encoding is the layout of the table state this process
// is in (the state is process-wide and fixed by the first transform call):
// installed in the plain build, never installed in the one built with
// PLAIT_FUZZ_NOT_INSTALLED.
//
// Input: byte 0 the element size selector, the rest the data.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz_support.h"
#include "kernels.h"
#include "oracle.h"
#include "plait.h"

namespace {

using fuzz::bytes;

#ifdef PLAIT_FUZZ_NOT_INSTALLED
// A level below 20 before the first transform: the tables keep the plain
// kernels for the life of the process.
const bool kInstalled = (transpose_init(19), false);
#else
constexpr bool kInstalled = true;
#endif

// The signature of the operations of plait.h.
using entry_fn = void(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t elem_size);

struct transform_pair {
    const char *modes;
    oracle::transform layout;
    entry_fn *encode;
    entry_fn *decode;
};

constexpr transform_pair kPairs[] = {
    {"C/D", oracle::transform::byte_transposition, byte_transpose_encode, byte_transpose_decode},
    {"c/d", oracle::transform::nibble_transposition, nibble_transpose_encode,
     nibble_transpose_decode},
};

// Odd offsets: the entry points must not rely on any alignment.
bytes round_trip(const transform_pair &p, const bytes &in, uint32_t e, bytes *encoded) {
    const std::size_t n = in.size();
    fuzz::fenced src(n, 1, 0), enc(n, 3, 0x5a), dec(n, 7, 0xc3);
    src.load(in);
    p.encode(src.data(), static_cast<uint32_t>(n), enc.data(), e);
    p.decode(enc.data(), static_cast<uint32_t>(n), dec.data(), e);
    fuzz::check(src.guards_intact() && enc.guards_intact() && dec.guards_intact(),
                "%s: wrote outside its buffer, n=%zu e=%u", p.modes, n, e);
    fuzz::check(src.contents() == in, "%s: changed its input, n=%zu e=%u", p.modes, n, e);
    *encoded = enc.contents();
    return dec.contents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const bytes in(data + 1, data + size);
    const std::size_t n = in.size();
    const uint32_t e = fuzz::pick_elem_size(data[0], n);

    for (const transform_pair &p : kPairs) {
        bytes encoded;
        fuzz::check(round_trip(p, in, e, &encoded) == in, "%s: not restored, n=%zu e=%u", p.modes,
                    n, e);
        fuzz::check(encoded == oracle::entry_encode(p.layout, in, e, kInstalled),
                    "%s: not the layout of its table state, n=%zu e=%u", p.modes, n, e);
    }
    return 0;
}
