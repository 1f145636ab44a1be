// The public header from C++: the operations keep C linkage.
#include <plait.h>

#include <cstdio>
#include <numeric>
#include <vector>

int main() {
    // 4099 is no multiple of the sizes tried below, so every round trip also carries a tail
    // shorter than one element: 3 bytes at size 4 or 16, 19 bytes at size 24.
    std::vector<uint8_t> data(4099);
    // The values count up from 7 and wrap from 255 to 0.
    std::iota(data.begin(), data.end(), uint8_t{7});
    std::vector<uint8_t> packed(data.size()), restored(data.size());
    const auto n = static_cast<uint32_t>(data.size());

    for (uint32_t e : {2u, 3u, 4u, 8u, 16u, 24u}) {
        byte_transpose_encode(data.data(), n, packed.data(), e);
        byte_transpose_decode(packed.data(), n, restored.data(), e);
        if (restored != data) {
            std::fprintf(stderr, "byte round trip failed at element size %u\n", e);
            return 1;
        }
        nibble_transpose_encode(data.data(), n, packed.data(), e);
        nibble_transpose_decode(packed.data(), n, restored.data(), e);
        if (restored != data) {
            std::fprintf(stderr, "nibble round trip failed at element size %u\n", e);
            return 1;
        }
    }
    return 0;
}
