// The SSE2 byte-transposition kernels of sizes 2, 4 and 8, in two layouts
// from one body: the block layout and the byte layout.
//
// Block b (16 elements) fills bytes 16b to 16b + 15 of every stream. In the
// block layout stream j of length M = R / E starts at j * M, with R the
// length of the whole blocks, and the rest goes to the plain kernel as a
// buffer of its own; in the byte layout streams are n / E bytes long and the
// elements after the last block join them one by one (block_loop.h).
#include "block_loop.h"
#include "generic_loops.h"
#include "kernels.h"
#include "transpose_sse2.h"

namespace {

using namespace plait::vec;

__m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Streaming stores need a stream's 64 bytes stored back to back (see
// kStreamingFrom), four blocks held in 4E registers: only size 2 has room.
// They pay off for size 2 out of cache and lose for size 4, which can only
// stream two streams at a time (doc/performance.md, "Design measurements").
template <unsigned E>
constexpr output kEncoderOutput = E == 2 ? output::may_stream : output::cached;

// Blocks per step. Size 2 does the least per block, so the loop weighs most
// there and eight blocks win; sizes 4 and 8 measured slower with eight than
// with four (doc/performance.md, "Design measurements").
template <unsigned E>
constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;

// Both blocks of a pair store their piece of a stream back to back: at
// lengths that are multiples of 4 KiB all streams share one cache set, and a
// line is often gone before a single block's next visit.
template <unsigned E, streams_of S>
void encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    const size_t stream_len = S == streams_of::blocks ? n / kBlockBytes<E> * 16 : n / E;
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 16 * b; };
    auto pair = [=](size_t b, auto stores) __attribute__((always_inline)) {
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
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> x;
            load_block(in + b * kBlockBytes<E>, x);
            byte_streams(x);
            for (unsigned j = 0; j < E; ++j)
                stores.whole(piece(j, b), x[j]);
        } else if constexpr (streaming<decltype(stores)> && count % 4 == 0) {
            // Four blocks hold 64 bytes of each stream in 4E registers; each
            // stream's four stores follow one another.
            unrolled<count / 4>([&](auto q) __attribute__((always_inline)) {
                __m128i held[E][4];
                unrolled<4>([&](auto k) __attribute__((always_inline)) {
                    regs<E> x;
                    load_block(in + (b + 4 * q + k) * kBlockBytes<E>, x);
                    byte_streams(x);
                    for (unsigned j = 0; j < E; ++j)
                        held[j][k] = x[j];
                });
                for (unsigned j = 0; j < E; ++j)
                    for (unsigned k = 0; k < 4; ++k)
                        stores.whole(piece(j, b + 4 * q + k), held[j][k]);
            });
        } else {
            unrolled<count / 2>([&](auto k)
                                    __attribute__((always_inline)) { pair(b + 2 * k, stores); });
        }
    };
    auto finish = [=](size_t region) {
        if constexpr (S == streams_of::blocks)
            plain(in + region, n - region, out + region, E);
        else
            plait::generic::encode_rest(in, n, out, E, region / E);
    };
    for_each_block<E, kBlockBytes<E>, kEncoderOutput<E>, kEncoderWide<E>>(in, n, out, stream_len,
                                                                          step, finish);
}

template <unsigned E, streams_of S>
void decode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    const size_t stream_len = S == streams_of::blocks ? n / kBlockBytes<E> * 16 : n / E;
    auto one_block = [=](size_t b, auto stores) {
        regs<E> r;
        for (unsigned j = 0; j < E; ++j)
            r[j] = load(in + j * stream_len + 16 * b);
        byte_elements(r);
        for (unsigned v = 0; v < E; ++v)
            stores.whole(out + b * kBlockBytes<E> + 16 * v, r[v]);
    };
    auto step = [=](size_t b, auto count, auto stores) {
        for (unsigned k = 0; k < count; ++k)
            one_block(b + k, stores);
    };
    auto finish = [=](size_t region) {
        if constexpr (S == streams_of::blocks)
            plain(in + region, n - region, out + region, E);
        else
            plait::generic::decode_rest(in, n, out, E, region / E);
    };
    for_each_block<E, 16, output::may_stream>(in, n, out, 0, step, finish);
}

}  // namespace

extern "C" {

void block_encode_2_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<2, streams_of::blocks>(input, n, output, byte_encode_2);
}

void block_decode_2_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<2, streams_of::blocks>(input, n, output, byte_decode_2);
}

void block_encode_4_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<4, streams_of::blocks>(input, n, output, byte_encode_4);
}

void block_decode_4_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<4, streams_of::blocks>(input, n, output, byte_decode_4);
}

void block_encode_8_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<8, streams_of::blocks>(input, n, output, byte_encode_8);
}

void block_decode_8_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<8, streams_of::blocks>(input, n, output, byte_decode_8);
}

void byte_encode_2_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<2, streams_of::buffer>(input, n, output, byte_encode_2);
}

void byte_decode_2_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<2, streams_of::buffer>(input, n, output, byte_decode_2);
}

void byte_encode_4_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<4, streams_of::buffer>(input, n, output, byte_encode_4);
}

void byte_decode_4_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<4, streams_of::buffer>(input, n, output, byte_decode_4);
}

void byte_encode_8_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<8, streams_of::buffer>(input, n, output, byte_encode_8);
}

void byte_decode_8_vec(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<8, streams_of::buffer>(input, n, output, byte_decode_8);
}

}  // extern "C"
