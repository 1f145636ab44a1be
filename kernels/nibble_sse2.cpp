// The six nibble-transposition kernels.
//
// The vector region (whole blocks of 16 elements, R bytes) becomes 2E nibble
// streams of L = R / (2E) bytes: stream 2j + h holds nibble h of byte j of
// every element, two elements per byte, the earlier one in the low half. Block
// b fills bytes 8b to 8b + 7 of every stream. The rest goes to the plain byte
// kernel as a buffer of its own.
#include "block_loop.h"
#include "kernels.h"
#include "transpose_sse2.h"

namespace {

using namespace plait::vec;

__m128i load_whole(const uint8_t *p) {
    return loaded_once(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

__m128i load_low(const uint8_t *p) {
    return loaded_once(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// The two blocks of a step have adjacent 8-byte pieces in every stream, which
// go out as one 16-byte store, half the stores of one block at a time for the
// same shuffles (a high half needs one either way). At lengths that are
// multiples of 4 KiB all 2E streams share one cache set, which makes every
// store that misses count.
template <unsigned E>
void encode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 8;
    auto piece = [=](unsigned stream, uint32_t b) { return out + stream * stream_len + 8 * b; };
    auto step = [=](uint32_t b, auto count, auto stores) {
        regs<E> x;
        load_block(in + b * kBlockBytes<E>, x);
        nibble_streams(x);
        if constexpr (count == 2) {
            regs<E> y;
            load_block(in + (b + 1) * kBlockBytes<E>, y);
            nibble_streams(y);
            for (unsigned i = 0; i < E; ++i) {
                stores.whole(piece(nibble_stream<E>(i, 0), b), _mm_unpacklo_epi64(x[i], y[i]));
                stores.whole(piece(nibble_stream<E>(i, 1), b), _mm_unpackhi_epi64(x[i], y[i]));
            }
        } else {
            for (unsigned i = 0; i < E; ++i) {
                stores.low_half(piece(nibble_stream<E>(i, 0), b), x[i]);
                stores.high_half(piece(nibble_stream<E>(i, 1), b), x[i]);
            }
        }
    };
    for_each_block<E, kBlockBytes<E>, output::scattered>(in, n, out, step, leftover);
}

// One 16-byte load holds both blocks' pieces of a stream. Exchanging the nibbles of streams 2j and
// 2j + 1 gives byte j of the even and of the odd elements, for both blocks at once; interleaving
// the two gives byte stream j, low halves for the first block, high for the second. A last odd
// block does the same on 8-byte halves.
template <unsigned E>
void decode(const uint8_t *in, uint32_t n, uint8_t *out, transform_fn *leftover) {
    const uint32_t stream_len = n / kBlockBytes<E> * 8;
    auto piece = [=](unsigned stream, uint32_t b) { return in + stream * stream_len + 8 * b; };
    auto store_block = [=](uint32_t b, regs<E> &r, auto stores) {
        byte_elements(r);
        for (unsigned v = 0; v < E; ++v)
            stores.whole(out + b * kBlockBytes<E> + 16 * v, r[v]);
    };
    auto step = [=](uint32_t b, auto count, auto stores) {
        auto load = count == 2 ? load_whole : load_low;
        regs<E> x, y;
        for (unsigned j = 0; j < E; ++j) {
            regs<2> h = {load(piece(2 * j, b)), load(piece(2 * j + 1, b))};
            exchange_nibbles(h);
            x[j] = _mm_unpacklo_epi8(h[0], h[1]);
            y[j] = _mm_unpackhi_epi8(h[0], h[1]);
        }
        store_block(b, x, stores);
        if constexpr (count == 2) store_block(b + 1, y, stores);
    };
    for_each_block<E, 8, output::contiguous>(in, n, out, step, leftover);
}

}  // namespace

extern "C" {

void nibble_encode_2_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<2>(input, n, output, byte_encode_2);
}

void nibble_decode_2_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<2>(input, n, output, byte_decode_2);
}

void nibble_encode_4_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<4>(input, n, output, byte_encode_4);
}

void nibble_decode_4_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<4>(input, n, output, byte_decode_4);
}

void nibble_encode_8_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<8>(input, n, output, byte_encode_8);
}

void nibble_decode_8_vec(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<8>(input, n, output, byte_decode_8);
}

}  // extern "C"
