/* plait's auto mode: per buffer, the transform (none, byte, nibble or
 * byte-delta) that a
 * fast compressor says compresses best, written after a small header that
 * names it, so that decoding needs nothing else. doc/format.md, section 8,
 * defines the header. Shared by the Python module and the HDF5 plugin, which
 * link it statically; it reaches the transforms through plait.h only. */
#ifndef PLAIT_AUTO_H
#define PLAIT_AUTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version written; version 1 is still read. */
#define PLAIT_AUTO_VERSION 2

/* The choices, as the header stores them. */
#define PLAIT_AUTO_NONE 0
#define PLAIT_AUTO_BYTE 1
#define PLAIT_AUTO_NIBBLE 2
#define PLAIT_AUTO_BYTE_DELTA 3
/* For plait_auto_encode's choice argument: let the estimate decide. */
#define PLAIT_AUTO_ESTIMATE (-1)

/* The estimators plait_auto_choose can run; the encoder uses the default. */
#define PLAIT_AUTO_ZSTD1 0
#define PLAIT_AUTO_LZ4 1

#define PLAIT_AUTO_OK 0
#define PLAIT_AUTO_ERROR_SHORT (-101)
#define PLAIT_AUTO_ERROR_MAGIC (-102)
#define PLAIT_AUTO_ERROR_VERSION (-103)
#define PLAIT_AUTO_ERROR_CHOICE (-104)
#define PLAIT_AUTO_ERROR_SIZE (-105)
#define PLAIT_AUTO_ERROR_LENGTH (-106)
#define PLAIT_AUTO_ERROR_ARGUMENT (-107)
#define PLAIT_AUTO_ERROR_MEMORY (-108)

/* The choice for n bytes of elements of elem_size bytes: the estimator
 * compresses an evenly spaced sample of at most sample_bytes (0: the
 * default, an eighth of n within 16 to 64 KiB) as it is and after each
 * transform that differs for this size, each stream of the transformed
 * sample in blocks of its own (zstd: in one frame; LZ4: apart), and none wins unless a transform
 * beats it by a margin (the chooser's sampling and ranking, choose/plait_choose.h, with its 1%
 * margin). Returns a choice, or a negative code. Safe to call from many threads at once: each keeps
 * its own compression context, freed when it ends. */
int plait_auto_choose(const void *input, size_t n, size_t elem_size, int estimator,
                      size_t sample_bytes);

/* The length plait_auto_encode writes for n bytes of elem_size: n and a
 * header of 3 to 7 bytes. 0 for a size of 0 or above 2^31 - 1. */
size_t plait_auto_encoded_size(size_t n, size_t elem_size);

/* Writes the header and the transformed input, plait_auto_encoded_size(n,
 * elem_size) bytes, into output, which must hold that many. choice is
 * PLAIT_AUTO_ESTIMATE or a choice to force. *chosen (if not null) receives
 * the choice written. Input and output must not share a byte: such a call,
 * like any refused one, returns an error before writing anything. */
int plait_auto_encode(const void *input, size_t n, void *output, size_t elem_size, int choice,
                      int *chosen);

/* Reads the header (either version) of an encoded buffer of n bytes: the
 * length it restores to, and its choice and element size if not null.
 * Every field is checked; a damaged header gives an error code. */
int plait_auto_header(const void *input, size_t n, size_t *length, int *choice, size_t *elem_size);

/* Restores what plait_auto_encode wrote: output holds the length that
 * plait_auto_header gives and shares no byte with the input. */
int plait_auto_decode(const void *input, size_t n, void *output);

/* plait_auto_encode and plait_auto_decode with the transform on threads
 * threads (0: the processors this process may run on), as plait_encode_mt
 * and plait_decode_mt run it: the same bytes and results. The header names
 * one transform for the whole buffer, so the buffer is not cut into
 * independent ranges; the choice's sample (at most 128 KiB) is estimated on
 * the calling thread, and the transform is split on whole elements (blocks
 * for the nibble layout) within the one layout. */
int plait_auto_encode_mt(const void *input, size_t n, void *output, size_t elem_size, int choice,
                         int *chosen, unsigned threads);
int plait_auto_decode_mt(const void *input, size_t n, void *output, unsigned threads);

/* A short English text for any code these return. */
const char *plait_auto_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
