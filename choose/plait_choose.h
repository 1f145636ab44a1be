/* plait's chooser: which element size and layout compress some data best,
 * measured on an evenly spaced sample of it. One core for `plait --advise`,
 * plait.advise and the auto mode's estimate, so that they sample, measure,
 * rank and word their answer alike.
 *
 * Two libraries, both outside libplait and seeing only plait.h:
 * plait_choose_core (sampling, candidates, ranking, the command line; no
 * dependency, linked by the auto mode) and plait_choose (the core and the
 * named compressors, through libzstd, zlib, liblzma and liblz4). */
#ifndef PLAIT_CHOOSE_H
#define PLAIT_CHOOSE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sample the tool and plait.advise take by default, in bytes. */
#define PLAIT_CHOOSE_SAMPLE ((size_t)8 << 20)
/* A sample is cut into at least this many pieces, of a common multiple of
 * the candidate sizes when one fits; a multiple above an eighth of the
 * sample gives fewer, each one multiple long (the default sizes' 1,441,440:
 * five in the default sample). */
#define PLAIT_CHOOSE_PIECES 8
/* A layout must beat the data as it is by this fraction, in 1/1000, to be
 * recommended: near a tie a sample cannot tell, and no transform is the safe
 * side. The auto mode applies the same margin. */
#define PLAIT_CHOOSE_MARGIN_PER_MILLE 10
/* The tool transforms its input in chunks of this length: measure with it
 * to measure what the tool writes. */
#define PLAIT_CHOOSE_TOOL_CHUNK ((size_t)0x1000000)
/* The largest candidate size. */
#define PLAIT_CHOOSE_MAX_SIZE ((uint32_t)1 << 20)

#define PLAIT_CHOOSE_OK 0
#define PLAIT_CHOOSE_ERROR_ARGUMENT (-1)
#define PLAIT_CHOOSE_ERROR_MEMORY (-2)
#define PLAIT_CHOOSE_ERROR_READ (-3) /* errno says why */
#define PLAIT_CHOOSE_ERROR_EMPTY (-4)
#define PLAIT_CHOOSE_ERROR_COMPRESSOR (-5)

/* ---- Sampling ---- */

/* How a sample is cut: count pieces of length bytes each, each starting on
 * a multiple of grain bytes, spread evenly from the input's start to its
 * end. */
struct plait_choose_plan {
    size_t count;
    size_t length;
    size_t grain;
};

/* The plan for a sample of at most want bytes: pieces of want / pieces
 * bytes rounded down to a multiple of unit (at least one unit), as many as
 * fit in want (at least one). unit is a multiple of grain. */
struct plait_choose_plan plait_choose_plan(size_t want, size_t grain, size_t unit, size_t pieces);

/* Where piece k of the plan starts in an input of n bytes (n at least the
 * plan's length). */
uint64_t plait_choose_offset(const struct plait_choose_plan *plan, uint64_t n, size_t k);

/* Copies the plan's pieces of in[0..n) to out, which holds count * length
 * bytes; returns the bytes written. */
size_t plait_choose_cut(const void *in, size_t n, const struct plait_choose_plan *plan, void *out);

/* A sample for sizes[0..count): the whole input when it is no longer than
 * want (0: no limit), else pieces that start and end on a common multiple
 * of every size when one fits in want (aligned), or pieces on no boundary
 * otherwise. */
struct plait_choose_sample {
    uint8_t *bytes; /* malloc'd; plait_choose_sample_free */
    size_t size;
    uint64_t input;   /* bytes of the input: those read, not a size claimed */
    size_t pieces;    /* 1 when whole */
    int whole;        /* the sample is the whole input */
    int aligned;      /* every piece on an element boundary of every size */
    size_t requested; /* after PLAIT_CHOOSE_ERROR_MEMORY: the bytes not had */
};

/* The plan plait_choose_sample_* follow for an input longer than want. */
struct plait_choose_plan plait_choose_plan_for(size_t want, const uint32_t *sizes, size_t count);

/* Samples in[0..n). An empty input is PLAIT_CHOOSE_ERROR_EMPTY. */
int plait_choose_sample_buffer(const void *in, size_t n, size_t want, const uint32_t *sizes,
                               size_t count, struct plait_choose_sample *out);

/* Samples what fd reads from its position. A regular file is read only at
 * its pieces, and is read as a stream when it turns out not to hold the size
 * it claims (files of /sys claim 4096 bytes); a stream (a pipe, a terminal,
 * a file of /proc) keeps pieces at a stride that doubles whenever they would
 * overflow want, so memory stays at the sample's size. */
int plait_choose_sample_fd(int fd, size_t want, const uint32_t *sizes, size_t count,
                           struct plait_choose_sample *out);

void plait_choose_sample_free(struct plait_choose_sample *sample);

/* ---- Candidates and ranking ---- */

/* One setting and what it measured. */
struct plait_choose_trial {
    uint32_t size;  /* 0 with layout 0: the data as it is */
    int layout;     /* 0, or a PLAIT_LAYOUT_* of plait_choose_candidates */
    size_t bytes;   /* compressed */
    double seconds; /* the transform and the compression */
};

/* The most candidates one size gives. */
#define PLAIT_CHOOSE_PER_SIZE 4

/* The settings to try for sizes[0..count): the data as it is, then for each
 * size the block layout (above 1: size 1 moves no byte), the nibble layout
 * (2, 4 and 8), the byte-delta layout and the nibble-delta layout (2, 4 and
 * 8). out holds 1 + PLAIT_CHOOSE_PER_SIZE * count; returns the number. */
size_t plait_choose_candidates(const uint32_t *sizes, size_t count, struct plait_choose_trial *out);

/* Sorts trials[0..count) best first (fewer bytes; on a tie the data as it
 * is, then the smaller size, then block, nibble, byte-delta, nibble-delta)
 * and returns the index of the one to recommend: the first if it beats the
 * data as it is (which must be among them) by margin_per_mille, else that
 * of the data as it is. */
size_t plait_choose_rank(struct plait_choose_trial *trials, size_t count,
                         unsigned margin_per_mille);

/* Whether the tool has a mode letter for the layout: none, block (C) and
 * nibble (c); not the delta layouts, which the library and its bindings
 * write. */
int plait_choose_tool_runs(int layout);

/* For trials ranked by plait_choose_rank: the index of the first the tool
 * runs if it beats the data as it is by margin_per_mille, else that of the
 * data as it is. The same as the rank's pick unless that is a delta
 * layout. */
size_t plait_choose_tool_pick(const struct plait_choose_trial *ranked, size_t count,
                              unsigned margin_per_mille);

/* A trial's layout as every edge prints it, plait.h's names: "none" (0,
 * the data as it is), "byte", "block", "nibble", "byte-delta" or
 * "nibble-delta"; null for any other value. */
const char *plait_choose_layout_name(int layout);

/* The ratio every edge prints: original bytes over compressed bytes, as
 * compressors print theirs (0 compressed: 0). */
double plait_choose_ratio(uint64_t original, uint64_t compressed);

/* ---- Named compressors (plait_choose) ---- */

struct plait_choose_codec {
    const char *name; /* as given to --compressor, and the command to run it */
    int min_level;
    int max_level;
    int default_level;
    /* What the command needs after its level to write what is measured,
     * whatever its version's defaults: "" or " -T1". */
    const char *flags;
    const char *suffix; /* of the files the command writes: ".zst" */
};

/* Null for a name not known. */
const struct plait_choose_codec *plait_choose_find_codec(const char *name);

/* "zstd, gzip, xz, lz4": for messages. */
const char *plait_choose_codec_names(void);

/* Room plait_choose_compress needs for any n input bytes. */
size_t plait_choose_bound(const struct plait_choose_codec *codec, size_t n);

/* Compresses in[0..n) into out[0..capacity) as the command `NAME -LEVEL
 * FLAGS` does when it reads a pipe: the same bytes (gzip's to a few in a
 * hundred thousand: its deflate is not zlib's). Returns the length, or 0
 * when the library fails. */
size_t plait_choose_compress(const struct plait_choose_codec *codec, int level, const void *in,
                             size_t n, void *out, size_t capacity);

/* Fills in bytes and seconds of trials[0..count) for sample[0..n): each
 * setting transformed in chunks of chunk bytes (0: whole; the tool's
 * PLAIT_CHOOSE_TOOL_CHUNK), then compressed. step (if not null) is called
 * after each trial. Safe to call from many threads at once. */
int plait_choose_measure(const void *sample, size_t n, size_t chunk,
                         const struct plait_choose_codec *codec, int level,
                         struct plait_choose_trial *trials, size_t count, void (*step)(void *),
                         void *context);

/* ---- zstd's own settings (plait_choose) ---- */

/* A zstd setting beside the transform: its level and its minimum match
 * length (ZSTD_c_minMatch; 0: the level's own). */
struct plait_choose_zstd_setting {
    int level;
    int min_match;
    size_t bytes;   /* compressed */
    double seconds; /* the transform and the compression */
};

/* The number of settings plait_choose_zstd_settings gives. */
#define PLAIT_CHOOSE_ZSTD_SETTINGS 4

/* The settings the advisor tries on its recommended transform: levels 1
 * and 3, each with its own minimum match and with 7. Fills
 * out[0..PLAIT_CHOOSE_ZSTD_SETTINGS); returns the number. */
size_t plait_choose_zstd_settings(struct plait_choose_zstd_setting *out);

/* Fills in bytes and seconds of settings[0..count) for sample[0..n) after
 * trial's transform in chunks of chunk bytes, compressed as the zstd
 * command writes with that level and `--zstd=mml=N`. */
int plait_choose_measure_zstd(const void *sample, size_t n, size_t chunk,
                              const struct plait_choose_trial *trial,
                              struct plait_choose_zstd_setting *settings, size_t count);

/* The setting to recommend of settings[0..count), measured after a trial
 * that stored alone bytes with zstd at the level asked for: the one that
 * stores least if it beats alone by margin_per_mille, as a transform must
 * beat the data as it is (bytes x 1.01 < alone); else count, and the level
 * asked for stays the advice. */
size_t plait_choose_pick_zstd(const struct plait_choose_zstd_setting *settings, size_t count,
                              size_t alone, unsigned margin_per_mille);

/* ---- The command ---- */

/* The command line that writes what the trial measured for file (null:
 * standard input) with codec at level, as a shell reads it: plait's letter
 * and size, the compressor with its flags, and an output file next to the
 * input ("stdin" for standard input) with the compressor's suffix. Written
 * into out[0..capacity) when it fits, terminated; returns its length. A
 * trial the tool does not run (plait_choose_tool_runs) has no command:
 * the empty string, 0. */
size_t plait_choose_command(const struct plait_choose_codec *codec, int level,
                            const struct plait_choose_trial *trial, const char *file, char *out,
                            size_t capacity);

/* As plait_choose_command for zstd at setting's level and minimum match:
 * `zstd -1 --zstd=mml=7` where the minimum is not the level's own. */
size_t plait_choose_command_zstd(const struct plait_choose_zstd_setting *setting,
                                 const struct plait_choose_trial *trial, const char *file,
                                 char *out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
