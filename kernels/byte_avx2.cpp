// The AVX2 byte-transposition kernels of sizes 2, 4 and 8: the block and byte
// layouts of byte_sse2.cpp, byte for byte. Blocks go two to a register, one
// per lane.
#include "generic_loops.h"
#include "kernels.h"
#include "transpose_avx2.h"

namespace {

using namespace plait::avx2;

// Sizes 2 and 4 may stream (from 32 MiB, as the SSE2 size 2 encoder): each
// step stores 64 adjacent bytes of a stream back to back, so streaming stores
// fill whole lines. Eight streams at a time measured slower streaming than
// cached at 256 MiB (2.1 against 2.6 GB/s on a shared machine).
template <unsigned E>
constexpr output kEncoderOutput = E == 8 ? output::cached : output::may_stream;

// Blocks per step; two pairs of blocks are held, so that each stream gets 64
// adjacent bytes in two stores back to back: stores to many lines cost more
// than the bytes they carry, and at multiples of 4 KiB all streams share one
// cache set.
template <unsigned E>
constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;

constexpr unsigned kPairsHeld = 2;

template <unsigned E, streams_of S>
void encode(const uint8_t *in, size_t n, uint8_t *out, transform_fn *plain) {
    constexpr size_t B = kBlockBytes<E>;
    const size_t stream_len = S == streams_of::blocks ? n / B * 16 : n / E;
    auto piece = [=](unsigned stream, size_t b) { return out + stream * stream_len + 16 * b; };
    // Blocks lo and hi, one per lane, to their byte streams.
    auto streams = [=](size_t lo, size_t hi, regs<E> & x) __attribute__((always_inline)) {
        for (unsigned v = 0; v < E; ++v)
            x[v] = load_lanes(in + lo * B + 16 * v, in + hi * B + 16 * v);
        byte_streams(x);
    };
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> x;
            streams(b, b, x);
            for (unsigned j = 0; j < E; ++j)
                stores.lane(piece(j, b), low_lane(x[j]));
        } else {
            constexpr unsigned held = count == 2 ? 1 : kPairsHeld;
            // held pairs of blocks, then each stream's pieces of them stored
            // back to back.
            unrolled<count / (2 * held)>([&](auto g) __attribute__((always_inline)) {
                const size_t first = b + 2 * held * g;
                regs<E> x[held];
                for (unsigned p = 0; p < held; ++p)
                    streams(first + 2 * p, first + 2 * p + 1, x[p]);
                for (unsigned j = 0; j < E; ++j)
                    for (unsigned p = 0; p < held; ++p)
                        stores.whole(piece(j, first + 2 * p), x[p][j]);
            });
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
    constexpr size_t B = kBlockBytes<E>;
    const size_t stream_len = S == streams_of::blocks ? n / B * 16 : n / E;
    auto piece = [=](unsigned stream, size_t b) { return in + stream * stream_len + 16 * b; };
    auto step = [=](size_t b, auto count, auto stores) {
        if constexpr (count == 1) {
            regs<E> r;
            for (unsigned j = 0; j < E; ++j)
                r[j] = load_lanes(piece(j, b), piece(j, b));
            byte_elements(r);
            for (unsigned v = 0; v < E; ++v)
                stores.lane(out + b * B + 16 * v, low_lane(r[v]));
        } else {
            // One 32-byte load holds a stream's pieces of both blocks of a pair.
            for (unsigned k = 0; k < count; k += 2) {
                regs<E> r;
                for (unsigned j = 0; j < E; ++j)
                    r[j] = load32(piece(j, b + k));
                byte_elements(r);
                for (unsigned v = 0; v < E; ++v)
                    stores.lane(out + (b + k) * B + 16 * v, low_lane(r[v]));
                for (unsigned v = 0; v < E; ++v)
                    stores.lane(out + (b + k + 1) * B + 16 * v, high_lane(r[v]));
            }
        }
    };
    // Four blocks per step: the first stream moves a line.
    auto finish = [=](size_t region) {
        if constexpr (S == streams_of::blocks)
            plain(in + region, n - region, out + region, E);
        else
            plait::generic::decode_rest(in, n, out, E, region / E);
    };
    for_each_block<E, 16, output::may_stream, 4>(in, n, out, 0, step, finish);
}

}  // namespace

extern "C" {

void block_encode_2_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<2, streams_of::blocks>(input, n, output, byte_encode_2);
}

void block_decode_2_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<2, streams_of::blocks>(input, n, output, byte_decode_2);
}

void block_encode_4_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<4, streams_of::blocks>(input, n, output, byte_encode_4);
}

void block_decode_4_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<4, streams_of::blocks>(input, n, output, byte_decode_4);
}

void block_encode_8_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<8, streams_of::blocks>(input, n, output, byte_encode_8);
}

void block_decode_8_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<8, streams_of::blocks>(input, n, output, byte_decode_8);
}

void byte_encode_2_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<2, streams_of::buffer>(input, n, output, byte_encode_2);
}

void byte_decode_2_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<2, streams_of::buffer>(input, n, output, byte_decode_2);
}

void byte_encode_4_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<4, streams_of::buffer>(input, n, output, byte_encode_4);
}

void byte_decode_4_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<4, streams_of::buffer>(input, n, output, byte_decode_4);
}

void byte_encode_8_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    encode<8, streams_of::buffer>(input, n, output, byte_encode_8);
}

void byte_decode_8_avx2(const uint8_t *input, size_t n, uint8_t *output, size_t) {
    decode<8, streams_of::buffer>(input, n, output, byte_decode_8);
}

}  // extern "C"
