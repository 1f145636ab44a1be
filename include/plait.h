/* plait: reversible byte and nibble transposition of fixed-size elements.
 *
 * Every operation takes a whole buffer: it reads input[0..n), writes exactly
 * output[0..n) and cannot fail. Input and output must not overlap. A buffer is
 * restored only by decoding exactly that buffer (same n) with the same
 * transform pair and element size; the output records none of them, so the
 * caller keeps them.
 *
 * doc/format.md defines every byte of these layouts, with examples.
 * Layouts, for element size e, m = n / e whole elements, t = n mod e:
 *  - byte layout: output[j*m + i] = input[i*e + j] for i < m, j < e (stream j
 *    holds byte j of every element, in element order), then the last t bytes
 *    unchanged.
 *  - block layout, written by byte_transpose_encode for e = 2, 4 and 8: with
 *    R = n - n mod (16*e), the first R bytes in the byte layout as a buffer of
 *    their own, then the remaining n - R bytes in the byte layout as a second
 *    buffer of their own. It equals the byte layout when n < 16*e or when
 *    n mod (16*e) < e.
 *  - nibble layout, written by nibble_transpose_encode for e = 2, 4 and 8:
 *    over the first R bytes (M = R / e elements), stream 2j + h, M/2 bytes at
 *    offset (2j + h) * M/2, holds nibble h (0 low, 1 high) of byte j of every
 *    element, two elements per byte, the earlier one in the low nibble; then
 *    the remaining n - R bytes in the byte layout.
 * Every other element size, and every size once the decision of
 * transpose_init was taken below processor level 20, gets the byte layout
 * from all four operations. Each decoder restores what its encoder writes. */
#ifndef PLAIT_H
#define PLAIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(PLAIT_BUILDING)
#define PLAIT_API __attribute__((visibility("default")))
#else
#define PLAIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The named-layout operations. The caller names the layout; the bytes
 * written depend only on the layout, the element size and n, never on the
 * processor level, transpose_init or any other process-wide state (which
 * choose only how fast). doc/format.md defines every byte of each layout.
 *  - PLAIT_LAYOUT_BYTE: the byte layout, the common shuffle: what HDF5's
 *    shuffle filter, numcodecs' Shuffle, Blosc's byte shuffle and Parquet's
 *    BYTE_STREAM_SPLIT write. Every element size.
 *  - PLAIT_LAYOUT_BLOCK: the block layout for sizes 2, 4 and 8, the byte
 *    layout for every other size: what the tool's C and D write.
 *  - PLAIT_LAYOUT_NIBBLE: the nibble layout for sizes 2, 4 and 8, the byte
 *    layout for every other size: what the tool's c and d write.
 *  - PLAIT_LAYOUT_BYTE_DELTA: the byte layout with each stream delta-coded:
 *    its first byte, then the differences of consecutive bytes (mod 256);
 *    the tail unchanged. Every element size.
 *  - PLAIT_LAYOUT_NIBBLE_DELTA: the nibble layout for sizes 2, 4 and 8 with
 *    each of its 2e streams delta-coded, the bytes after the whole blocks in
 *    the byte-delta layout; the byte-delta layout for every other size.
 * Both return PLAIT_OK, or an error code with nothing written: an unknown
 * layout, an element size of 0, a null buffer with n > 0, or input and output
 * overlapping. n may be 0 (nothing is read or written) and any size_t. */
#define PLAIT_LAYOUT_BYTE 1
#define PLAIT_LAYOUT_BLOCK 2
#define PLAIT_LAYOUT_NIBBLE 3
#define PLAIT_LAYOUT_BYTE_DELTA 4
#define PLAIT_LAYOUT_NIBBLE_DELTA 5

#define PLAIT_OK 0
#define PLAIT_ERROR_LAYOUT (-1)
#define PLAIT_ERROR_SIZE (-2)
#define PLAIT_ERROR_NULL (-3)
#define PLAIT_ERROR_OVERLAP (-4)

PLAIT_API int plait_encode(int layout, const void *input, size_t n, void *output, size_t elem_size);
PLAIT_API int plait_decode(int layout, const void *input, size_t n, void *output, size_t elem_size);

/* The named-layout operations on several threads, for large buffers: the
 * same arguments, checks, results and bytes as plait_encode and plait_decode
 * (for every layout, element size and n), with the calling thread and up to
 * threads - 1 workers of the library's pool each transforming a range of
 * whole elements (whole blocks of 16 elements for the block and nibble
 * layouts). threads 0 is the number of processors this process may run on;
 * 1 runs the one-thread operation. The call decides alone: no setting of
 * the process changes it. A buffer under 16 MiB, which the caches hold and
 * one thread transforms faster than any split, runs on the calling thread
 * alone; a larger one uses at most one thread per MiB, and a decode asked
 * for 2 threads runs on one (split, it makes three passes over the bytes
 * where one thread makes one, and gains only from 3). An element size above
 * 128 KiB (8 KiB for the block and nibble layouts) runs on one thread too,
 * and so do the delta layouts, whose every stream runs from its first byte.
 * The pool's workers are started when a call first needs them and
 * kept, blocked, for the life of the process (a forked child starts its own);
 * a worker that cannot be started leaves its share to the others. Any number
 * of threads may call at once, each on its own buffers. */
PLAIT_API int plait_encode_mt(int layout, const void *input, size_t n, void *output,
                              size_t elem_size, unsigned threads);
PLAIT_API int plait_decode_mt(int layout, const void *input, size_t n, void *output,
                              size_t elem_size, unsigned threads);

/* A short English text for a result code; constant, owned by the library. */
PLAIT_API const char *plait_strerror(int code);

/* The library's version, "MAJOR.MINOR.PATCH"; constant, owned by the library. */
PLAIT_API const char *plait_version(void);

/* The operations below write for sizes 2, 4 and 8 what the decision of
 * transpose_init made: from level 20 the block and nibble layouts, below it
 * the byte layout. Prefer the named-layout operations above. */

/* Byte transposition: the byte layout, or the block layout for sizes 2, 4, 8. */
PLAIT_API void byte_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output,
                                     uint32_t elem_size);
PLAIT_API void byte_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output,
                                     uint32_t elem_size);

/* Nibble transposition for element sizes 2, 4 and 8 (byte transposition for
 * every other size, and below processor level 20). */
PLAIT_API void nibble_transpose_encode(const uint8_t *input, uint32_t n, uint8_t *output,
                                       uint32_t elem_size);
PLAIT_API void nibble_transpose_decode(const uint8_t *input, uint32_t n, uint8_t *output,
                                       uint32_t elem_size);

/* Decides, once per process, whether the vector kernels serve element sizes
 * 2, 4 and 8 (from level 20 on). The first call of any entry point takes the
 * decision with level 0 on its own; call this first to take it earlier or to
 * impose a level for it. Level 0 uses the stored level, detecting one when
 * none is stored; any other level decides this once and is not stored. Once
 * the decision is taken, nothing changes it. */
PLAIT_API void transpose_init(int level);

/* The kernels this process runs for element sizes 2, 4 and 8: "avx512",
 * "avx2", "sse2", "neon", "portable" or "plain". Takes the decision of transpose_init(0)
 * first if nobody has; the text is constant and owned by the library. */
PLAIT_API const char *plait_kernel_tier(void);

/* Lowers the kernels this process will run, for tests and benchmarks: takes
 * the decision of transpose_init(0) now, with the tier named ("avx512", "avx2",
 * "sse2", "neon" or "portable", as plait_kernel_tier names them) in place of the widest one
 * this processor runs at the stored or detected level. Returns 1 when this
 * call took the decision and installed that tier. Returns 0 and changes
 * nothing, the decision still open, for an unknown name (case matters), for
 * "plain" (it would change what the four operations above write), and for a
 * tier above what the processor runs (avx2 on a processor without AVX2,
 * avx512 on one without AVX-512 F and BW or whose system does not save their
 * registers, any tier below level 20). Returns 0 once the decision is taken: the tables are
 * read without locks, so nothing rewrites them. A thread racing it with a
 * first transform is safe; whichever decides first wins.
 * The environment variable PLAIT_TIER does the same for any program: the
 * first decision reads it once (not a decision taken by this call), with the
 * same rules, and ignores a value it refuses. All tiers write the same bytes. */
PLAIT_API int plait_kernel_tier_force(const char *name);

/* Processor level: how far the processor's vector features reach, on the
 * scale 1, 10, 20, 30, 31, 40, 41, 42, 50, 51, 52, compared as signed
 * integers. One level is stored per process; 0 means none detected or set yet. */

/* Probes the processor, stores the level and returns it (replaces a set level). */
PLAIT_API int cpu_level_detect(void);
/* The stored level, without touching the processor; detects when none is stored. */
PLAIT_API int cpu_level_query(void);
/* Stores a non-zero level (any value) and returns it; 0 returns the stored level. */
PLAIT_API int cpu_level_set(int level);
/* Short name of the stored level: "avx2", "sse4.1", "sse3", "ss2" or "none".
 * Never detects; the text is constant and owned by the library. */
PLAIT_API const char *cpu_level_name(void);

#ifdef __cplusplus
}
#endif

#endif
