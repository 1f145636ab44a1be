// The ten plain byte-transposition kernels.
//
// Layout, for element size E and m = n / E whole elements: output[j*m + i] =
// input[i*E + j], and the n % E tail bytes are copied to the same offsets.
#include <cstddef>
#include <cstring>
#include <utility>

#include "kernels.h"

namespace {

// The tail (fewer than E bytes) keeps its offsets. Empty tails skip memcpy so
// that a zero-length call may pass null pointers.
inline void copy_tail(const uint8_t *in, uint32_t len, uint8_t *out) {
    if (len != 0) std::memcpy(out, in, len);
}

// The E moves of one element are expanded at compile time, so the per-element
// work has no loop over j and no multiplication: stream positions are fixed
// once per call.
template <unsigned E>
void encode(const uint8_t *in, uint32_t n, uint8_t *out) {
    const uint32_t m = n / E;
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        uint8_t *const stream[E] = {(out + J * m)...};
        for (uint32_t i = 0; i < m; ++i, in += E) ((stream[J][i] = in[J]), ...);
    }(std::make_index_sequence<E>{});
    copy_tail(in, n - m * E, out + m * E);
}

template <unsigned E>
void decode(const uint8_t *in, uint32_t n, uint8_t *out) {
    const uint32_t m = n / E;
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        const uint8_t *const stream[E] = {(in + J * m)...};
        for (uint32_t i = 0; i < m; ++i, out += E) ((out[J] = stream[J][i]), ...);
    }(std::make_index_sequence<E>{});
    copy_tail(in + m * E, n - m * E, out);
}

}  // namespace

extern "C" {

void byte_encode_2(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<2>(input, n, output);
}

void byte_decode_2(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<2>(input, n, output);
}

void byte_encode_3(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<3>(input, n, output);
}

void byte_decode_3(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<3>(input, n, output);
}

void byte_encode_4(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<4>(input, n, output);
}

void byte_decode_4(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<4>(input, n, output);
}

void byte_encode_8(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<8>(input, n, output);
}

void byte_decode_8(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<8>(input, n, output);
}

void byte_encode_16(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    encode<16>(input, n, output);
}

void byte_decode_16(const uint8_t *input, uint32_t n, uint8_t *output, uint32_t) {
    decode<16>(input, n, output);
}

}  // extern "C"
