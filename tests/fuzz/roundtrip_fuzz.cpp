// Decoding what an entry point encoded gives back the input, for both
// transforms, at the table state this process reaches (the state is
// process-wide and fixed by the first transform call).
//
// Input: byte 0 the element size selector, the rest the data.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz_support.h"
#include "kernels.h"
#include "plait.h"

namespace {

using fuzz::bytes;

struct transform_pair {
    const char *modes;
    transform_fn *encode;
    transform_fn *decode;
};

constexpr transform_pair kPairs[] = {
    {"C/D", byte_transpose_encode, byte_transpose_decode},
    {"c/d", nibble_transpose_encode, nibble_transpose_decode},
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

    bytes encoded[std::size(kPairs)];
    for (std::size_t k = 0; k < std::size(kPairs); ++k)
        fuzz::check(round_trip(kPairs[k], in, e, &encoded[k]) == in, "%s: not restored, n=%zu e=%u",
                    kPairs[k].modes, n, e);
    // Nibble transposition exists only for sizes 2, 4 and 8; every other size
    // falls back to byte transposition in every table state.
    if (e != 2 && e != 4 && e != 8)
        fuzz::check(encoded[1] == encoded[0], "c differs from C, n=%zu e=%u", n, e);
    return 0;
}
