// The chunk loop (plait_stream.h). One loop, on the calling thread, takes
// each chunk from the reader, transforms it and hands it to the writer. From
// the second chunk on the reader and the writer run on threads of their own;
// an input shorter than a chunk, or a thread that cannot be started, leaves
// that stage to the loop itself, which then reads or writes between
// transforms, through the same steps.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "plait.h"
#include "plait_stream.h"

namespace {

constexpr std::size_t kChunkBytes = PLAIT_STREAM_CHUNK_BYTES;
constexpr std::size_t kPageBytes = 0x1000;

// One input buffer and two output buffers, so that the transform of chunk k
// fills one while chunk k - 1 is still being written from the other: writing
// is the slowest stage into a file, and with a single output buffer the
// transform waited for it (doc/performance.md: three buffers reached cat's
// speed file to file, two did not, four were no faster than three).
constexpr unsigned kOutputSlots = 2;

// What the stages share. Chunks are numbered from 0; output slot k mod
// kOutputSlots holds chunk k.
struct pipeline {
    std::mutex lock;
    std::condition_variable changed;

    int layout = 0;
    bool decode = false;
    std::size_t elem_size = 0;
    plait_output *out = nullptr;

    // The source: a regular file ending before its opened size shrank while
    // it was read; one that grows is read to its end.
    int fd = -1;
    bool regular = false;
    off_t opened_size = 0;
    off_t offset = 0;

    uint8_t *input = nullptr;
    uint8_t *output[kOutputSlots]{};

    // The reader has filled chunks [taken, filled), at most one, into the
    // input buffer, which is busy from the start of a read into it until its
    // chunk is transformed; the one before `filled` was the last when
    // `input_ended`.
    std::size_t input_bytes = 0;
    uint64_t filled = 0;
    uint64_t taken = 0;
    bool input_ended = false;
    bool buffer_busy = false;
    int read_error = 0;
    bool shrank = false;

    // The writer writes chunks [written, posted).
    std::size_t output_bytes[kOutputSlots]{};
    uint64_t posted = 0;
    uint64_t written = 0;
    bool last_posted = false;
    bool write_failed = false;
    int write_error = 0;

    // After a failed write or a stop: the reader starts no other read.
    bool stopped = false;
    bool reader_running = false;
    // The loop, and the reader while it runs: the last one frees the state,
    // so that a reader left blocked on its input after a failed write frees
    // it when that read returns.
    int owners = 1;

    ~pipeline() {
        if (fd >= 0) close(fd);
        std::free(input);
        for (uint8_t *buffer : output)
            std::free(buffer);
    }
};

void leave(pipeline *p) {
    bool last;
    {
        const std::lock_guard hold(p->lock);
        last = --p->owners == 0;
    }
    if (last) delete p;
}

// Whether the file now ends before `end`. A pseudo-file (sysfs) claims a
// size it never holds, and keeps claiming it: that is its end, no cut.
bool ends_before(int fd, off_t end) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size < end;
}

// The next chunk into the input buffer, as one read of the whole chunk: short
// only at the end of the input or on a failure (what came before it kept).
// Called with the lock held and the buffer free; releases the lock meanwhile.
void read_step(pipeline &p, std::unique_lock<std::mutex> &hold) {
    p.buffer_busy = true;
    hold.unlock();
    std::size_t n = 0;
    int error = 0;
    bool at_end = false;
    while (n < kChunkBytes) {
        const ssize_t got = read(p.fd, p.input + n, kChunkBytes - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            at_end = got == 0;
            break;
        }
        n += static_cast<std::size_t>(got);
    }
    bool shrank = false;
    if (p.regular) {
        p.offset += static_cast<off_t>(n);
        shrank = at_end && p.offset < p.opened_size && ends_before(p.fd, p.opened_size);
    }
    hold.lock();
    p.input_bytes = n;
    if (n != 0) {
        ++p.filled;
    } else {
        p.buffer_busy = false;
    }
    if (n != kChunkBytes) {
        p.input_ended = true;
        p.read_error = error;
        p.shrank = shrank;
    }
    p.changed.notify_all();
}

// The oldest posted chunk, written; false when the write failed. Called with
// the lock held; releases it meanwhile.
bool write_step(pipeline &p, std::unique_lock<std::mutex> &hold) {
    const unsigned slot = p.written % kOutputSlots;
    const std::size_t n = p.output_bytes[slot];
    hold.unlock();
    int error = 0;
    const bool ok = plait_output_write(p.out, p.output[slot], n, &error) == PLAIT_STREAM_OK;
    hold.lock();
    if (ok) {
        ++p.written;
    } else {
        p.write_failed = true;
        p.write_error = error;
    }
    p.changed.notify_all();
    return ok;
}

void *read_ahead(void *arg) {
    auto *p = static_cast<pipeline *>(arg);
    {
        std::unique_lock hold(p->lock);
        while (!p->input_ended) {
            p->changed.wait(hold, [&] { return p->stopped || !p->buffer_busy; });
            if (p->stopped) break;
            read_step(*p, hold);
        }
        p->reader_running = false;
        p->changed.notify_all();
    }
    leave(p);
    return nullptr;
}

void *write_behind(void *arg) {
    auto &p = *static_cast<pipeline *>(arg);
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] { return p.written < p.posted || p.last_posted; });
        if (p.written == p.posted || !write_step(p, hold)) break;
    }
    return nullptr;
}

// Starts a stage on a thread of its own, named so that top -H, a debugger
// and the tests tell the stages apart; false leaves it to the loop.
bool start(pthread_t &thread, void *(*stage)(void *), pipeline &p, const char *name,
           bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&thread, &attr, stage, &p) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_setname_np(thread, name);
    return started;
}

void transform(const pipeline &p, const uint8_t *input, std::size_t n, uint8_t *output) {
    // The arguments were checked before the first chunk, and the buffers are
    // apart: a refusal here is a bug, and writing bytes nobody transformed
    // would be worse than stopping.
    const int rc =
        (p.decode ? plait_decode : plait_encode)(p.layout, input, n, output, p.elem_size);
    if (rc != PLAIT_OK) std::abort();
}

// When fd is a pipe (or a FIFO), enlarges its buffer to 1 MiB, or as near as
// fs.pipe-max-size allows, never shrinking it: through a pipe of the default
// 64 KiB, the stream and the process at the other end wake each other once
// per 64 KiB.
void enlarge_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    const int now = fcntl(fd, F_GETPIPE_SZ);
    // 1 MiB measured fastest (doc/performance.md): 4 MiB and more were as
    // slow as 64 KiB. A smaller fs.pipe-max-size refuses it (EPERM); then
    // the largest power of two it allows.
    for (int size = 1 << 20; size > now; size /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0 || errno != EPERM) return;
#else
    (void)fd;
#endif
}

pipeline *make_pipeline(int input_fd) {
    auto *p = new (std::nothrow) pipeline;
    if (p == nullptr) return nullptr;
    // The input starts on a page: the kernel's copy into it (the read) runs
    // far slower into a destination a few bytes past a page start, where
    // malloc puts a block this large.
    p->input = static_cast<uint8_t *>(std::aligned_alloc(kPageBytes, kChunkBytes));
    bool all = p->input != nullptr;
    for (uint8_t *&output : p->output) {
        output = static_cast<uint8_t *>(std::malloc(kChunkBytes));
        all = all && output != nullptr;
    }
    if (!all) {
        delete p;
        return nullptr;
    }
    struct stat st {};
    p->offset = lseek(input_fd, 0, SEEK_CUR);
    p->regular = fstat(input_fd, &st) == 0 && S_ISREG(st.st_mode) && p->offset >= 0;
    p->opened_size = p->regular ? st.st_size : 0;
    return p;
}

}  // namespace

extern "C" {

const char *plait_stream_strerror(int code) {
    switch (code) {
        case PLAIT_STREAM_OK:
            return "done";
        case PLAIT_STREAM_ERROR_ARGUMENT:
            return "invalid argument";
        case PLAIT_STREAM_ERROR_INPUT:
            return "the input cannot be read";
        case PLAIT_STREAM_ERROR_SAME_FILE:
            return "the output is the input file";
        case PLAIT_STREAM_ERROR_OPEN:
            return "the output cannot be opened";
        case PLAIT_STREAM_ERROR_MEMORY:
            return "the chunk buffers cannot be allocated";
        case PLAIT_STREAM_ERROR_READ:
            return "a read failed";
        case PLAIT_STREAM_ERROR_SHRANK:
            return "the input file shrank while it was read";
        case PLAIT_STREAM_ERROR_WRITE:
            return "a write failed";
        case PLAIT_STREAM_STOPPED:
            return "stopped";
        default:
            return "unknown result";
    }
}

int plait_stream_run(int layout, int decode, size_t elem_size, int input_fd, plait_output *out,
                     int (*stop)(void *context), void *context, int *error) {
    if (out == nullptr || input_fd < 0 ||
        (decode ? plait_decode : plait_encode)(layout, nullptr, 0, nullptr, elem_size) != PLAIT_OK)
        return PLAIT_STREAM_ERROR_ARGUMENT;
    pipeline *p = make_pipeline(input_fd);
    if (p == nullptr) return PLAIT_STREAM_ERROR_MEMORY;
    // The reader's own descriptor (sharing the offset), which the last owner
    // closes: a reader left behind after a failed write or a stop goes on
    // reading the same file even when the caller has closed its descriptor
    // and the number names another file.
    p->fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 0);
    if (p->fd < 0) {
        if (error != nullptr) *error = errno;
        delete p;
        return PLAIT_STREAM_ERROR_READ;
    }
    p->layout = layout;
    p->decode = decode != 0;
    p->elem_size = elem_size;
    p->out = out;
    enlarge_pipe(input_fd);
    enlarge_pipe(plait_output_fd(out));

    std::unique_lock hold(p->lock);
    read_step(*p, hold);
    // An input shorter than a chunk gets no thread: there is nothing to
    // overlap.
    // Both wait for the lock, held here until the loop first waits.
    pthread_t writer{};
    pthread_t reader{};
    const bool own_writer =
        !p->input_ended && start(writer, write_behind, *p, "plait-write", false);
    const bool own_reader = !p->input_ended && start(reader, read_ahead, *p, "plait-read", true);
    p->reader_running = own_reader;
    p->owners += own_reader ? 1 : 0;

    bool stopped = false;
    for (;;) {
        if (!own_writer)
            while (p->written < p->posted && write_step(*p, hold)) {
            }
        if (!own_reader && !p->input_ended && !p->buffer_busy && !p->write_failed)
            read_step(*p, hold);
        p->changed.wait(hold, [&] {
            return p->write_failed ||
                   (p->taken < p->filled && p->posted - p->written < kOutputSlots) ||
                   (p->taken == p->filled && p->input_ended);
        });
        if (p->write_failed || p->taken == p->filled) break;
        if (stop != nullptr) {
            hold.unlock();
            stopped = stop(context) != 0;
            hold.lock();
            if (stopped) break;
        }
        const unsigned slot = p->posted % kOutputSlots;
        const std::size_t n = p->input_bytes;
        hold.unlock();
        transform(*p, p->input, n, p->output[slot]);
        hold.lock();
        ++p->taken;
        p->buffer_busy = false;
        p->output_bytes[slot] = n;
        ++p->posted;
        p->changed.notify_all();
    }
    p->last_posted = true;
    p->stopped = stopped || p->write_failed;
    p->changed.notify_all();
    if (own_writer) {
        hold.unlock();
        pthread_join(writer, nullptr);
        hold.lock();
    } else {
        while (!p->write_failed && p->written < p->posted && write_step(*p, hold)) {
        }
    }

    int rc = PLAIT_STREAM_OK;
    int reason = 0;
    if (p->write_failed) {
        rc = PLAIT_STREAM_ERROR_WRITE;
        reason = p->write_error;
    } else if (stopped) {
        rc = PLAIT_STREAM_STOPPED;
    } else {
        // The input has ended: the reader is done, or about to be.
        p->changed.wait(hold, [&] { return !p->reader_running; });
        if (p->read_error != 0) {
            rc = PLAIT_STREAM_ERROR_READ;
            reason = p->read_error;
        } else if (p->shrank) {
            rc = PLAIT_STREAM_ERROR_SHRANK;
        }
    }
    hold.unlock();
    leave(p);
    if (error != nullptr && reason != 0) *error = reason;
    return rc;
}

}  // extern "C"
