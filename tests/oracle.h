// Reference layouts, written straight from the layout rules with nothing shared
// with the library: the yardstick every kernel is measured against.
#ifndef PLAIT_TESTS_ORACLE_H
#define PLAIT_TESTS_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oracle {

using bytes = std::vector<uint8_t>;

// Byte-transposed layout: output[j*m + i] = input[i*e + j], tail in place.
inline bytes byte_encode(const bytes &in, std::size_t e) {
    bytes out(in);
    const std::size_t m = in.size() / e;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < e; ++j)
            out[j * m + i] = in[i * e + j];
    return out;
}

inline bytes byte_decode(const bytes &in, std::size_t e) {
    bytes out(in);
    const std::size_t m = in.size() / e;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < e; ++j)
            out[i * e + j] = in[j * m + i];
    return out;
}

inline bytes concat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bytes slice(const bytes &v, std::size_t from, std::size_t to) {
    return bytes(v.begin() + static_cast<std::ptrdiff_t>(from),
                 v.begin() + static_cast<std::ptrdiff_t>(to));
}

// Whole blocks of 16 elements, then the leftover range as a buffer of its own.
inline std::size_t region(std::size_t n, std::size_t e) {
    return n - n % (16 * e);
}

// Block-then-leftover layout: the byte layout of the region, then of the rest.
inline bytes blocked_encode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    return concat(byte_encode(slice(in, 0, r), e), byte_encode(slice(in, r, in.size()), e));
}

inline bytes blocked_decode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    return concat(byte_decode(slice(in, 0, r), e), byte_decode(slice(in, r, in.size()), e));
}

// Nibble layout: stream 2j + h holds nibble h of byte j of every element of the
// region, the earlier element in the low half of each stream byte; then the
// leftover range in the byte layout.
inline bytes nibble_encode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    const std::size_t len = r / (2 * e);
    bytes out(r, 0);
    for (std::size_t i = 0; i < r / e; ++i)
        for (std::size_t j = 0; j < e; ++j)
            for (std::size_t h = 0; h < 2; ++h) {
                const unsigned nibble = (in[i * e + j] >> (4 * h)) & 0xf;
                out[(2 * j + h) * len + i / 2] |= static_cast<uint8_t>(nibble << (4 * (i % 2)));
            }
    return concat(out, byte_encode(slice(in, r, in.size()), e));
}

inline bytes nibble_decode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    const std::size_t len = r / (2 * e);
    bytes out(r, 0);
    for (std::size_t i = 0; i < r / e; ++i)
        for (std::size_t j = 0; j < e; ++j) {
            const unsigned shift = 4 * (i % 2);
            const unsigned lo = (in[(2 * j) * len + i / 2] >> shift) & 0xf;
            const unsigned hi = (in[(2 * j + 1) * len + i / 2] >> shift) & 0xf;
            out[i * e + j] = static_cast<uint8_t>(lo | hi << 4);
        }
    return concat(out, byte_decode(slice(in, r, in.size()), e));
}

// Delta coding of the stream at v[from, from + len): its first byte, then
// the differences of consecutive bytes; undone by the running sum.
inline void delta_stream(bytes &v, std::size_t from, std::size_t len) {
    for (std::size_t i = from + len; i-- > from + 1;)
        v[i] = static_cast<uint8_t>(v[i] - v[i - 1]);
}

inline void sum_stream(bytes &v, std::size_t from, std::size_t len) {
    for (std::size_t i = from + 1; i < from + len; ++i)
        v[i] = static_cast<uint8_t>(v[i] + v[i - 1]);
}

// Byte-delta layout: the byte layout with each of its e streams delta-coded,
// the tail as the byte layout leaves it.
inline bytes byte_delta_encode(const bytes &in, std::size_t e) {
    bytes out = byte_encode(in, e);
    const std::size_t m = in.size() / e;
    for (std::size_t j = 0; j < e && m > 0; ++j)
        delta_stream(out, j * m, m);
    return out;
}

inline bytes byte_delta_decode(bytes in, std::size_t e) {
    const std::size_t m = in.size() / e;
    for (std::size_t j = 0; j < e && m > 0; ++j)
        sum_stream(in, j * m, m);
    return byte_decode(in, e);
}

// Nibble-delta layout: the nibble layout with each of the 2e streams of the
// region delta-coded, then the leftover range in the byte-delta layout.
inline bytes nibble_delta_encode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    bytes out = nibble_encode(slice(in, 0, r), e);
    for (std::size_t s = 0; s < 2 * e && r > 0; ++s)
        delta_stream(out, s * (r / (2 * e)), r / (2 * e));
    return concat(out, byte_delta_encode(slice(in, r, in.size()), e));
}

inline bytes nibble_delta_decode(const bytes &in, std::size_t e) {
    const std::size_t r = region(in.size(), e);
    bytes head = slice(in, 0, r);
    for (std::size_t s = 0; s < 2 * e && r > 0; ++s)
        sum_stream(head, s * (r / (2 * e)), r / (2 * e));
    return concat(nibble_decode(head, e), byte_delta_decode(slice(in, r, in.size()), e));
}

// What an entry point writes. With the vector kernels installed, sizes 2, 4
// and 8 take the block layouts; every other size, and every size without
// them, the byte layout (the nibble entry points included).
enum class transform { byte_transposition, nibble_transposition };

inline bool has_vector_kernel(std::size_t e) {
    return e == 2 || e == 4 || e == 8;
}

inline bytes entry_encode(transform t, const bytes &in, std::size_t e, bool installed) {
    if (!installed || !has_vector_kernel(e)) return e == 0 ? in : byte_encode(in, e);
    return t == transform::nibble_transposition ? nibble_encode(in, e) : blocked_encode(in, e);
}

inline bytes entry_decode(transform t, const bytes &in, std::size_t e, bool installed) {
    if (!installed || !has_vector_kernel(e)) return e == 0 ? in : byte_decode(in, e);
    return t == transform::nibble_transposition ? nibble_decode(in, e) : blocked_decode(in, e);
}

}  // namespace oracle

#endif
