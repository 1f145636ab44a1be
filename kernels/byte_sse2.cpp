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

// Both blocks of a step store their piece of a stream back to back: at
// lengths that are multiples of 4 KiB all streams share one cache set, and a
// line is often gone before a single block's next visit.
template <unsigned E>
void encode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 16;
    auto piece = [=](unsigned stream, uint32_t b) { return out + stream * stream_len + 16 * b; };
    auto pair = [=](uint32_t b, auto stores) __attribute__((always_inline)) {
        regs<E> x, y;
        load_block(in + b * kBlockBytes<E>, x);
        byte_streams(x);
        load_block(in + (b + 1) * kBlockBytes<E>, y);
        byte_streams(y);
        for (unsigned j = 0; j < E; ++j) {
            stores.whole(piece(j, b), x[j]);
            stores.whole(piece(j, b + 1), y[j]);
        }
    };
    auto step = [=](uint32_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> x;
            load_block(in + b * kBlockBytes<E>, x);
            byte_streams(x);
            for (unsigned j = 0; j < E; ++j)
                stores.whole(piece(j, b), x[j]);
        } else {
            unrolled<count / 2>([&](auto k)
                                    __attribute__((always_inline)) { pair(b + 2 * k, stores); });
        }
    };
    for_each_block<E, kBlockBytes<E>, output::scattered, 4>(in, n, out, step, leftover);
}

template <unsigned E>
void decode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 16;
    auto one_block = [=](uint32_t b, auto stores) {
        regs<E> r;
        for (unsigned j = 0; j < E; ++j)
            r[j] = load(in + j * stream_len + 16 * b);
        byte_elements(r);
        for (unsigned v = 0; v < E; ++v)
            stores.whole(out + b * kBlockBytes<E> + 16 * v, r[v]);
    };
    auto step = [=](uint32_t b, auto count, auto stores) {
        for (unsigned k = 0; k < count; ++k)
            one_block(b + k, stores);
    };
    for_each_block<E, 16, output::contiguous>(in, n, out, step, leftover);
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
