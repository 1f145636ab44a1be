/* plait_stream: a whole stream in chunks, and the rules for its output file.
 *
 * The tool and the Python package's encode_file/decode_file both run a
 * stream through this: the input is cut into chunks of
 * PLAIT_STREAM_CHUNK_BYTES (the last one shorter), each read until full or
 * the end of the input, transformed as a buffer of its own (plait.h's
 * named layouts) and written in order. From the second chunk on, the next
 * chunk is read and the last one written on threads of their own, beside
 * the transform, and with several workers as many chunks are transformed at
 * once, each by one worker.
 *
 * The output, when it is a path, follows one rule: a regular file that the
 * path itself names (not a link) is created or truncated, and the run that
 * does not end well removes it, but only while the path still names the file
 * this run opened, as this run left it (device, inode, size and time), so
 * that a file another writer replaced or rewrote meanwhile stays. A link, a
 * FIFO or a device is opened for writing as it is, and never removed. An
 * output that would truncate the regular file the input reads is refused
 * before anything is opened.
 *
 * POSIX only. Like the tool, it sees only plait.h: file handling stays out
 * of the library. */
#ifndef PLAIT_STREAM_H
#define PLAIT_STREAM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLAIT_STREAM_CHUNK_BYTES ((size_t)16 << 20)

/* The most transform workers a run takes. */
#define PLAIT_STREAM_MAX_WORKERS 256u

/* Results. Where a system call failed, the call also gives its errno. */
#define PLAIT_STREAM_OK 0
#define PLAIT_STREAM_ERROR_ARGUMENT (-1)  /* unknown layout, size 0, no descriptor */
#define PLAIT_STREAM_ERROR_INPUT (-2)     /* the input cannot be read: a directory (EISDIR) */
#define PLAIT_STREAM_ERROR_SAME_FILE (-3) /* the output is the input's file */
#define PLAIT_STREAM_ERROR_OPEN (-4)      /* the output cannot be opened */
#define PLAIT_STREAM_ERROR_MEMORY (-5)    /* the chunk buffers cannot be allocated */
#define PLAIT_STREAM_ERROR_READ (-6)      /* a read failed part way */
#define PLAIT_STREAM_ERROR_SHRANK (-7)    /* a regular input ended before its opened size */
#define PLAIT_STREAM_ERROR_WRITE (-8)     /* a write or the final close failed */
#define PLAIT_STREAM_STOPPED (-9)         /* the caller's stop callback asked for it */

/* A short English text for a result; constant. */
const char *plait_stream_strerror(int code);

/* plait_stream_run's flags. */
#define PLAIT_STREAM_MAP_INPUT 1
#define PLAIT_STREAM_CLOSE_INPUT 2

typedef struct plait_output plait_output;

/* Opens path as the output of a stream read from input_fd: after checking
 * that input_fd is no directory (ERROR_INPUT, EISDIR) and that path does not
 * name its regular file (ERROR_SAME_FILE), created or truncated as
 * fopen(path, "wb") does (ERROR_OPEN, with errno). A regular file (or
 * nothing yet) is opened with SIGINT, SIGTERM and SIGHUP held on this
 * thread, and *out is set before they are released, so that a signal
 * handler that reads *out (plait_output_signalled) never finds a truncated
 * file it does not know; anything else may block in its open (a FIFO with
 * no reader) and is opened with the signals free. input_fd -1 is no input to
 * check against. *out is NULL on failure; error may be NULL. */
int plait_output_open(const char *path, int input_fd, plait_output **out, int *error);

/* The output's descriptor: what plait_output_open opened (until
 * plait_output_end closes it), or the wrapped one. */
int plait_output_fd(const plait_output *out);

/* Writes all n bytes (a pipe or a socket may take part of a write), as
 * plait_stream_run does: ERROR_WRITE, with errno, when any byte did not
 * reach the output. For a caller with a loop of its own; the output then
 * keeps track of its file as this run leaves it. */
int plait_output_write(plait_output *out, const void *data, size_t n, int *error);

/* An output on a descriptor of the caller's, which it keeps: never closed,
 * never removed. The same checks against input_fd as plait_output_open,
 * except that fd == input_fd is no alias (a closed standard output reused
 * by the input fails on its own). */
int plait_output_wrap(int fd, int input_fd, plait_output **out);

/* Ends the output: closes a descriptor plait_output_open opened (a failed
 * close is ERROR_WRITE when keep is set, with errno), then, unless keep,
 * removes the file if it was created or truncated here and is still as this
 * run left it. With keep, a failed close removes it too and returns the
 * error. The terminating signals are held on this thread meanwhile. The
 * object stays valid for plait_output_signalled until plait_output_free. */
int plait_output_end(plait_output *out, int keep, int *error);

/* Frees an output, ended or not (then as plait_output_end(out, 0)). NULL is
 * allowed. */
void plait_output_free(plait_output *out);

/* For a handler of a terminating signal, on any thread: async-signal-safe.
 * Claims the output, and removes its file unless the run has settled it or
 * the path no longer names it. From then on no write starts: a thread that
 * would write waits for the process to end, so the handler must end it (by
 * the signal's default action). NULL is allowed. */
void plait_output_signalled(plait_output *out);

/* Runs the whole stream: input_fd read to its end (from its current offset,
 * through read(2), never stdio), each chunk encoded (decode 0) or decoded
 * in layout with elem_size, the result written to out. A pipe on either
 * side is enlarged to 1 MiB, as fs.pipe-max-size allows. What was read
 * before a failed read is written; nothing is written after a failed write.
 * On a failed write the call returns at once, even while the reader is
 * blocked on an input that has not ended; that reader, its buffer and the
 * run's state are then left to the process (the tool exits; a long-lived
 * caller loses them until that read returns, and must not close input_fd
 * meanwhile, lest the reader read another file under the same number:
 * PLAIT_STREAM_CLOSE_INPUT hands the run a descriptor of its own, a dup,
 * which it closes once no reader uses it, whatever it returns).
 *
 * flags: PLAIT_STREAM_CLOSE_INPUT (above), and PLAIT_STREAM_MAP_INPUT, which maps each whole chunk
 * of a regular input from the page cache instead of reading it (faster into a pipe or /dev/null,
 * doc/performance.md). A file that shrinks under a mapped chunk takes its pages away, and touching
 * one raises SIGBUS: the run then installs a process-wide SIGBUS handler that ends the chunk's
 * transform as a read error (ERROR_SHRANK, or ERROR_READ with EIO) and gives any other SIGBUS its
 * default action. Only a program that owns its signals (the tool) should ask for it.
 *
 * workers: how many chunks are transformed at once, each by one worker with
 * the library's one-thread call, the calling thread the first of them and
 * the others on threads of their own (from the second chunk on); 0 is the
 * number of processors this process may run on (its affinity), at most
 * PLAIT_STREAM_MAX_WORKERS. The output's bytes, the results and the rules
 * above are the same for any number. A run allocates 2N + 1 buffers of
 * PLAIT_STREAM_CHUNK_BYTES for N workers (an input and an output buffer per
 * worker, and one output buffer more, which the writer writes from) and,
 * with PLAIT_STREAM_MAP_INPUT, maps at most N + 1 chunks of the input.
 *
 * stop, when not NULL, is called with context on the calling thread once
 * for each chunk read, before that thread transforms another (with one
 * worker, before each transform); a non-zero answer ends the run with
 * PLAIT_STREAM_STOPPED once the chunks under way are transformed and those
 * before them written.
 *
 * Returns OK, ERROR_ARGUMENT (checked before anything is read: also more
 * than PLAIT_STREAM_MAX_WORKERS workers), ERROR_MEMORY (nothing read or
 * written), ERROR_READ and ERROR_WRITE (errno in *error), ERROR_SHRANK or
 * STOPPED. The output is left to plait_output_end. */
int plait_stream_run(int layout, int decode, size_t elem_size, int input_fd, plait_output *out,
                     unsigned workers, int flags, int (*stop)(void *context), void *context,
                     int *error);

#ifdef __cplusplus
}
#endif

#endif
