/* Every transform kernel of plait, declared under one signature.
 *
 * A kernel reads input[0..n), writes output[0..n) (each byte exactly once),
 * touches nothing else and never allocates. Input and output never overlap.
 * A kernel fixed to one element size ignores its elem_size argument. */
#ifndef PLAIT_KERNELS_H
#define PLAIT_KERNELS_H

#include <stddef.h>
#include <stdint.h>

/* Which kernels exist depends on the processor; the build decides it once. */
#if !defined(PLAIT_X86_64)
#error "PLAIT_X86_64 is set by the build (CMakeLists.txt)"
#endif
#if !defined(PLAIT_AARCH64)
#error "PLAIT_AARCH64 is set by the build (CMakeLists.txt)"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void transform_fn(const uint8_t *input, size_t n, uint8_t *output, size_t elem_size);

/* A tier's kernels as records X(KIND, LAYOUT, DIR, E, SUFFIX, TIER, ...), one
 * per kernel, with the rest of the arguments passed on, so that a tier's
 * declarations, definitions and list entries (kernel_list.h) come from one
 * line each. KIND_DIR_E followed by SUFFIX is a kernel's name (SUFFIX starts
 * with its underscore, or is empty), LAYOUT the plait::layout it writes, E
 * its element size (generic: any), TIER its plait::tier. Each tier beyond the
 * plain one names its records PLAIT_TIER_<NAME> in a header of its own
 * (tier_<name>.h), which declares them (PLAIT_DECLARE_TIER) for its sources;
 * its descriptor (tiers.cmake) puts them in the list. */
/* Laid out by hand: clang-format settles on no one layout of these lines. */
/* clang-format off */
#define PLAIT_SIZES_2_4_8(X, KIND, LAYOUT, ...)                                     \
    X(KIND, LAYOUT, encode, 2, __VA_ARGS__) X(KIND, LAYOUT, decode, 2, __VA_ARGS__) \
    X(KIND, LAYOUT, encode, 4, __VA_ARGS__) X(KIND, LAYOUT, decode, 4, __VA_ARGS__) \
    X(KIND, LAYOUT, encode, 8, __VA_ARGS__) X(KIND, LAYOUT, decode, 8, __VA_ARGS__)
/* The delta layouts' loops for any size: the nibble-delta layout's are the
 * byte-delta layout's, which it is at sizes without nibble streams. */
#define PLAIT_DELTA_GENERIC(X, ...)                                                    \
    X(byte_delta, byte_delta, encode, generic, __VA_ARGS__)                            \
    X(byte_delta, byte_delta, decode, generic, __VA_ARGS__)                            \
    X(nibble_delta, nibble_delta, encode, generic, __VA_ARGS__)                        \
    X(nibble_delta, nibble_delta, decode, generic, __VA_ARGS__)
/* The plain tier: the byte-transposed layout over the whole buffer, sizes 2,
 * 3, 4, 8 and 16 (byte_scalar.cpp), and the generic loops (generic.cpp) for
 * any element size, where sizes 0 and 1 copy the buffer unchanged; the delta
 * layouts' loops for any size over the plain passes (delta_plain.cpp). */
#define PLAIT_PLAIN_SIZES(X, ...)                                                     \
    X(byte, byte, encode, 2, , __VA_ARGS__) X(byte, byte, decode, 2, , __VA_ARGS__)   \
    X(byte, byte, encode, 3, , __VA_ARGS__) X(byte, byte, decode, 3, , __VA_ARGS__)   \
    X(byte, byte, encode, 4, , __VA_ARGS__) X(byte, byte, decode, 4, , __VA_ARGS__)   \
    X(byte, byte, encode, 8, , __VA_ARGS__) X(byte, byte, decode, 8, , __VA_ARGS__)   \
    X(byte, byte, encode, 16, , __VA_ARGS__) X(byte, byte, decode, 16, , __VA_ARGS__)
#define PLAIT_TIER_PLAIN(X)                                                           \
    PLAIT_PLAIN_SIZES(X, plain)                                                       \
    X(byte, byte, encode, generic, , plain) X(byte, byte, decode, generic, , plain)   \
    PLAIT_DELTA_GENERIC(X, , plain)
/* clang-format on */
/* The families of sizes 2, 4 and 8 a vector tier defines, one source file
 * each: the byte family writes the block layout (whole blocks of 16 elements
 * in the byte-transposed layout over their own length, then the leftover
 * range on its own) and the byte-transposed layout over the whole buffer;
 * the nibble family turns the whole blocks into 2e nibble streams and gives
 * the leftover range the byte-transposed layout on its own. */
#define PLAIT_BYTE_FAMILY(X, ...) \
    PLAIT_SIZES_2_4_8(X, block, blocked, __VA_ARGS__) PLAIT_SIZES_2_4_8(X, byte, byte, __VA_ARGS__)
#define PLAIT_NIBBLE_FAMILY(X, ...) PLAIT_SIZES_2_4_8(X, nibble, nibble, __VA_ARGS__)
/* The byte layout's kernels of sizes 3 and 5 a tier with an in-lane byte
 * shuffle defines (shuffle_family.h), in one source file. */
/* clang-format off */
#define PLAIT_SHUFFLE_FAMILY(X, ...)                                                \
    X(byte, byte, encode, 3, __VA_ARGS__) X(byte, byte, decode, 3, __VA_ARGS__)     \
    X(byte, byte, encode, 5, __VA_ARGS__) X(byte, byte, decode, 5, __VA_ARGS__)
/* clang-format on */
/* The delta family of a vector tier (delta_family.h): the byte-delta and
 * nibble-delta layouts of sizes 2, 4 and 8, and their loops for any size. */
#define PLAIT_DELTA_FAMILY(X, ...)                                \
    PLAIT_SIZES_2_4_8(X, byte_delta, byte_delta, __VA_ARGS__)     \
    PLAIT_SIZES_2_4_8(X, nibble_delta, nibble_delta, __VA_ARGS__) \
    PLAIT_DELTA_GENERIC(X, __VA_ARGS__)
#define PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX) KIND##_##DIR##_##E##SUFFIX
#define PLAIT_DECLARE_KERNEL(KIND, LAYOUT, DIR, E, SUFFIX, ...) \
    transform_fn PLAIT_KERNEL_NAME(KIND, DIR, E, SUFFIX);
/* Declares every kernel of a tier's records, with C linkage. */
#ifdef __cplusplus
#define PLAIT_DECLARE_TIER(RECORDS) \
    extern "C" {                    \
    RECORDS(PLAIT_DECLARE_KERNEL)   \
    }
#else
#define PLAIT_DECLARE_TIER(RECORDS) RECORDS(PLAIT_DECLARE_KERNEL)
#endif

PLAIT_TIER_PLAIN(PLAIT_DECLARE_KERNEL)

#ifdef __cplusplus
}
#endif

#endif
