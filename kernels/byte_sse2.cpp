// The six vector byte-transposition kernels: the block-then-leftover layout.
//
// The vector region (whole blocks of 16 elements, R bytes) gets the byte
// layout over its own length: stream j of length M = R / E starts at j * M and
// block b fills bytes 16b to 16b + 15 of every stream. The rest goes to the
// plain kernel as a buffer of its own.
#include "block_loop.h"
#include "kernels.h"
#include "transpose_sse2.h"

namespace {

using namespace plait::vec;

__m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

template <unsigned E>
void encode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 16;
    auto block = [=](uint32_t b, auto stores) {
        const uint8_t *src = in + b * kBlockBytes<E>;
        regs<E> r;
        for (unsigned v = 0; v < E; ++v)
            r[v] = load(src + 16 * v);
        byte_streams(r);
        for (unsigned j = 0; j < E; ++j)
            stores.whole(out + j * stream_len + 16 * b, r[j]);
    };
    for_each_block<E, kBlockBytes<E>, 16>(in, n, out, block, leftover);
}

template <unsigned E>
void decode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 16;
    auto block = [=](uint32_t b, auto stores) {
        regs<E> r;
        for (unsigned j = 0; j < E; ++j)
            r[j] = load(in + j * stream_len + 16 * b);
        byte_elements(r);
        uint8_t *dst = out + b * kBlockBytes<E>;
        for (unsigned v = 0; v < E; ++v)
            stores.whole(dst + 16 * v, r[v]);
    };
    for_each_block<E, 16, 16>(in, n, out, block, leftover);
}

}  // namespace

extern "C" {

void byte_encode_2_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<2>(input, n, output, byte_encode_2);
}

void byte_decode_2_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<2>(input, n, output, byte_decode_2);
}

void byte_encode_4_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<4>(input, n, output, byte_encode_4);
}

void byte_decode_4_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<4>(input, n, output, byte_decode_4);
}

void byte_encode_8_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<8>(input, n, output, byte_encode_8);
}

void byte_decode_8_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<8>(input, n, output, byte_decode_8);
}

}  // extern "C"
