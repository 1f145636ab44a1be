// The chunk loop (plait_stream.h). Workers, the calling thread first, take
// the chunks in order from the reader, transform each and hand it to the
// writer, which writes them in order. From the second chunk on the reader,
// the writer and the other workers run on threads of their own; an input
// shorter than a chunk, or a thread that cannot be started, leaves that stage
// to the calling thread, which then reads or writes between transforms,
// through the same steps (a worker that cannot be started is one fewer).
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "plait.h"
#include "plait_stream.h"

namespace {

constexpr std::size_t kChunkBytes = PLAIT_STREAM_CHUNK_BYTES;
constexpr std::size_t kPageBytes = 0x1000;
constexpr unsigned kMaxWorkers = PLAIT_STREAM_MAX_WORKERS;

// Per worker, one input buffer, and one output buffer more than there are
// workers, so that every worker fills one while the chunk before is still
// being written from the last: writing is the slowest stage into a file, and
// with a single output buffer the one transform waited for it
// (doc/performance.md: three buffers reached cat's speed file to file, two
// did not, four were no faster than three). For N workers that is 2N + 1
// chunk buffers, the bound on what a run allocates.
//
// The reader may hold one chunk more than there are workers before the
// transforms have taken them: a mapped chunk needs no buffer, so the next
// one is mapped (and its page tables filled) while the others are
// transformed; a chunk that is read waits for a free input buffer.
constexpr unsigned output_slots(unsigned workers) {
    return workers + 1;
}
constexpr unsigned input_ahead(unsigned workers) {
    return workers + 1;
}

struct input_chunk {
    const uint8_t *data = nullptr;
    std::size_t n = 0;
    void *mapping = nullptr;  // null when data is an input buffer
    std::size_t mapped_bytes = 0;
    off_t end = 0;    // in the file, for a mapped chunk
    int buffer = -1;  // the input buffer it was read into; -1 when mapped
};

// Unmaps a mapped chunk; nothing for a read one.
void release(input_chunk &chunk) {
    if (chunk.mapping != nullptr) munmap(chunk.mapping, chunk.mapped_bytes);
    chunk.mapping = nullptr;
}

// What the stages share. Chunks are numbered from 0; input slot k mod
// input_ahead holds chunk k as read, output slot k mod output_slots as
// transformed.
struct pipeline {
    std::mutex lock;
    std::condition_variable changed;

    int layout = 0;
    unsigned workers = 1;
    std::size_t elem_size = 0;
    plait_output *out = nullptr;
    bool decode = false;

    // The source: a regular file ending before its opened size shrank while
    // it was read; one that grows is read to its end.
    bool close_fd = false;  // the run owns fd (PLAIT_STREAM_CLOSE_INPUT)
    bool regular = false;
    int fd = -1;
    off_t opened_size = 0;
    off_t offset = 0;

    // The input buffers not in use, input[free_input[0 .. free_inputs)]: one
    // is in use from the start of a read into it until its chunk is
    // transformed; a mapped chunk needs none.
    uint8_t *input[kMaxWorkers]{};
    int free_input[kMaxWorkers]{};
    uint8_t *output[kMaxWorkers + 1]{};
    unsigned free_inputs = 0;

    // Whole chunks of a regular file mapped instead of read, while no
    // mapping has failed; a mapping moved past the descriptor's offset.
    bool mappable = false;
    bool seek_due = false;

    // The reader has filled chunks [0, filled); the one before `filled` was
    // the last when `input_ended`. Workers have taken [0, claimed), and
    // `transforming` of them are under way.
    bool input_ended = false;
    bool shrank = false;
    unsigned transforming = 0;
    int read_error = 0;
    input_chunk input_ring[kMaxWorkers + 1];
    uint64_t filled = 0;
    uint64_t claimed = 0;
    // The first chunk whose mapping lost its pages: neither it nor any
    // after it is written.
    uint64_t lost = UINT64_MAX;

    // Chunks [0, posted) are transformed, each with all before it; the
    // writer writes [written, posted). A chunk transformed ahead of one
    // before it waits, done, in its slot.
    std::size_t output_bytes[kMaxWorkers + 1]{};
    uint64_t posted = 0;
    uint64_t written = 0;
    int write_error = 0;
    bool last_posted = false;
    bool write_failed = false;

    // After a failed write, a lost chunk or a stop: no read or transform
    // starts.
    bool stopped = false;
    bool reader_running = false;
    bool lost_shrank = false;  // the lost chunk's file ended before it; else EIO
    bool done[kMaxWorkers + 1]{};
    // The calling thread, and the reader while it runs: the last one frees
    // the state, so that a reader left blocked on its input after a failed
    // write frees it when that read returns.
    int owners = 1;

    ~pipeline() {
        for (input_chunk &chunk : input_ring)
            release(chunk);
        if (close_fd) close(fd);
        for (uint8_t *buffer : input)
            std::free(buffer);
        for (uint8_t *buffer : output)
            std::free(buffer);
    }

    // Whether the reader may fill another slot of the input ring: the chunk
    // that slot held is transformed.
    bool may_read() const { return filled - posted < input_ahead(workers); }
    // Whether a worker may take the next chunk: it is read, and its output
    // slot is written.
    bool may_claim() const {
        return !stopped && claimed < filled && claimed - written < output_slots(workers);
    }
    // Whether no chunk is left to transform, and none is under way.
    bool transforms_over() const {
        return transforming == 0 && (stopped || (input_ended && claimed == filled));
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

// The next chunk mapped, when the file holds a whole chunk from here; false
// (and nothing changed) when it cannot be mapped.
bool map_next(pipeline &p, input_chunk &chunk) {
    struct stat st {};
    if (!p.mappable || fstat(p.fd, &st) != 0 || st.st_size - p.offset < off_t{kChunkBytes})
        return false;
    const off_t page = sysconf(_SC_PAGESIZE);
    const off_t start = p.offset / page * page;
    const auto skip = static_cast<std::size_t>(p.offset - start);
    // Populated here, on the reader's thread, so that the transform takes no
    // page faults; it fills the page tables only and reads no byte, so a
    // file that shrank meanwhile raises nothing here.
    void *mapping =
        mmap(nullptr, kChunkBytes + skip, PROT_READ, MAP_PRIVATE | MAP_POPULATE, p.fd, start);
    if (mapping == MAP_FAILED) {
        p.mappable = false;
        return false;
    }
    p.offset += off_t{kChunkBytes};
    chunk = {static_cast<const uint8_t *>(mapping) + skip, kChunkBytes, mapping, kChunkBytes + skip,
             p.offset};
    p.seek_due = true;
    return true;
}

// The next chunk into input buffer `buffer`, as one read of the whole chunk:
// short only at the end of the input or on a failure (what came before it
// kept).
void read_next(pipeline &p, int buffer, input_chunk &chunk, int &error, bool &shrank) {
    uint8_t *into = p.input[buffer];
    chunk = {into, 0};
    chunk.buffer = buffer;
    if (p.seek_due) {
        if (lseek(p.fd, p.offset, SEEK_SET) < 0) {
            error = errno;
            return;
        }
        p.seek_due = false;
    }
    bool at_end = false;
    while (chunk.n < kChunkBytes) {
        const ssize_t got = read(p.fd, into + chunk.n, kChunkBytes - chunk.n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            at_end = got == 0;
            break;
        }
        chunk.n += static_cast<std::size_t>(got);
    }
    if (!p.regular) return;
    p.offset += static_cast<off_t>(chunk.n);
    shrank = at_end && p.offset < p.opened_size && ends_before(p.fd, p.opened_size);
}

// An input buffer back to the free ones, once its chunk is transformed (or
// none was read into it).
void give_back(pipeline &p, int buffer) {
    if (buffer >= 0) p.free_input[p.free_inputs++] = buffer;
}

// The next chunk into the input ring, mapped or read. Called with the lock
// held and a slot free; releases the lock meanwhile. A chunk that must be
// read waits for an input buffer (one is free at once when the calling
// thread reads).
void read_step(pipeline &p, std::unique_lock<std::mutex> &hold) {
    const unsigned slot = p.filled % input_ahead(p.workers);
    // Unmapped here rather than after its transform, where it would hold up
    // the next one: the chunk this slot held is transformed.
    input_chunk spent = p.input_ring[slot];
    p.input_ring[slot] = {};
    hold.unlock();
    release(spent);
    input_chunk chunk;
    int error = 0;
    bool shrank = false;
    const bool mapped = map_next(p, chunk);
    hold.lock();
    if (!mapped) {
        p.changed.wait(hold, [&] { return p.stopped || p.free_inputs != 0; });
        if (p.stopped) return;
        const int buffer = p.free_input[--p.free_inputs];
        hold.unlock();
        read_next(p, buffer, chunk, error, shrank);
        hold.lock();
        if (chunk.n == 0) give_back(p, buffer);
    }
    p.input_ring[slot] = chunk;
    if (chunk.n != 0) ++p.filled;
    if (chunk.n != kChunkBytes) {
        p.input_ended = true;
        p.read_error = error;
        p.shrank = shrank;
    }
    p.changed.notify_all();
}

// The oldest posted chunk, written; false when the write failed. Called with
// the lock held; releases it meanwhile.
bool write_step(pipeline &p, std::unique_lock<std::mutex> &hold) {
    const unsigned slot = p.written % output_slots(p.workers);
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
        p.stopped = true;
    }
    p.changed.notify_all();
    return ok;
}

void *read_ahead(void *arg) {
    auto *p = static_cast<pipeline *>(arg);
    {
        std::unique_lock hold(p->lock);
        while (!p->input_ended) {
            p->changed.wait(hold, [&] { return p->stopped || p->may_read(); });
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

// The mapped chunk that the transform on this thread reads, and where a
// fault inside it resumes. Only that thread ever touches a mapping.
thread_local const uint8_t *volatile guarded_begin = nullptr;
thread_local const uint8_t *volatile guarded_end = nullptr;
thread_local sigjmp_buf guarded_resume;

// A file that shrinks under its mapping takes the pages beyond its new end
// away, and touching one raises SIGBUS. Inside the guarded chunk the
// transform is abandoned (it holds no lock and allocates nothing, so
// leaving it midway is safe); any other SIGBUS gets its default action when
// the access is retried.
extern "C" void on_bus_error(int sig, siginfo_t *info, void *) {
    const auto *at = static_cast<const uint8_t *>(info->si_addr);
    if (info->si_code > 0 && guarded_begin != nullptr && at >= guarded_begin && at < guarded_end)
        siglongjmp(guarded_resume, 1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

void catch_bus_errors() {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// The transform of one chunk. False when a mapped chunk lost pages on the
// way (the file shrank while it was mapped): the transform was abandoned at
// the fault and its output must not be written.
bool transform(const pipeline &p, const input_chunk &chunk, uint8_t *output) {
    // The arguments were checked before the first chunk, and the buffers are
    // apart: a refusal here is a bug, and writing bytes nobody transformed
    // would be worse than stopping.
    const auto run = [&] {
        const int rc = (p.decode ? plait_decode : plait_encode)(p.layout, chunk.data, chunk.n,
                                                                output, p.elem_size);
        if (rc != PLAIT_OK) std::abort();
    };
    if (chunk.mapping == nullptr) {
        run();
        return true;
    }
    guarded_begin = chunk.data;
    guarded_end = chunk.data + chunk.n;
    if (sigsetjmp(guarded_resume, 1) != 0) {
        guarded_begin = nullptr;
        return false;
    }
    run();
    guarded_begin = nullptr;
    return true;
}

// Takes the next chunk, transforms it and posts it with every chunk before
// it that is done. Called with the lock held and may_claim(); releases it
// meanwhile.
void transform_step(pipeline &p, std::unique_lock<std::mutex> &hold) {
    const uint64_t k = p.claimed++;
    ++p.transforming;
    const input_chunk chunk = p.input_ring[k % input_ahead(p.workers)];
    const unsigned slot = k % output_slots(p.workers);
    hold.unlock();
    const bool whole = transform(p, chunk, p.output[slot]);
    hold.lock();
    --p.transforming;
    give_back(p, chunk.buffer);
    if (whole) {
        p.output_bytes[slot] = chunk.n;
        p.done[slot] = true;
    } else {
        // The file shrank under the chunk, else the device failed: ended as
        // a read error, this chunk and those after it unwritten.
        if (k < p.lost) {
            p.lost = k;
            p.lost_shrank = ends_before(p.fd, chunk.end);
        }
        p.stopped = true;
    }
    for (;;) {
        const unsigned next = p.posted % output_slots(p.workers);
        if (p.posted == p.claimed || p.posted >= p.lost || !p.done[next]) break;
        p.done[next] = false;
        ++p.posted;
    }
    p.changed.notify_all();
}

// A worker on a thread of its own: chunks until none is left.
void *work(void *arg) {
    auto &p = *static_cast<pipeline *>(arg);
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] {
            return p.may_claim() || p.stopped || (p.input_ended && p.claimed == p.filled);
        });
        if (!p.may_claim()) break;
        transform_step(p, hold);
    }
    return nullptr;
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

pipeline *make_pipeline(int input_fd, bool map, unsigned workers) {
    auto *p = new (std::nothrow) pipeline;
    if (p == nullptr) return nullptr;
    p->workers = workers;
    bool all = true;
    // An input buffer starts on a page: the kernel's copy into it (the read)
    // runs far slower into a destination a few bytes past a page start,
    // where malloc puts a block this large.
    for (unsigned i = 0; i < workers; ++i) {
        p->input[i] = static_cast<uint8_t *>(std::aligned_alloc(kPageBytes, kChunkBytes));
        all = all && p->input[i] != nullptr;
        p->free_input[p->free_inputs++] = static_cast<int>(workers - 1 - i);
    }
    for (unsigned i = 0; i < output_slots(workers); ++i) {
        p->output[i] = static_cast<uint8_t *>(std::malloc(kChunkBytes));
        all = all && p->output[i] != nullptr;
    }
    if (!all) {
        delete p;
        return nullptr;
    }
    struct stat st {};
    p->fd = input_fd;
    p->offset = lseek(input_fd, 0, SEEK_CUR);
    p->regular = fstat(input_fd, &st) == 0 && S_ISREG(st.st_mode) && p->offset >= 0;
    p->opened_size = p->regular ? st.st_size : 0;
    p->mappable = p->regular && map;
    if (p->mappable) catch_bus_errors();
    return p;
}

// The processors this process may run on (its affinity: taskset counts),
// at most the largest number of workers.
unsigned processors() {
    long n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0) return 1;
    return n > long{kMaxWorkers} ? kMaxWorkers : static_cast<unsigned>(n);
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
                     unsigned workers, int flags, int (*stop)(void *context), void *context,
                     int *error) {
    if (out == nullptr || input_fd < 0 || workers > kMaxWorkers ||
        (decode ? plait_decode : plait_encode)(layout, nullptr, 0, nullptr, elem_size) !=
            PLAIT_OK) {
        if (input_fd >= 0 && (flags & PLAIT_STREAM_CLOSE_INPUT) != 0) close(input_fd);
        return PLAIT_STREAM_ERROR_ARGUMENT;
    }
    const bool close_input = (flags & PLAIT_STREAM_CLOSE_INPUT) != 0;
    pipeline *p = make_pipeline(input_fd, (flags & PLAIT_STREAM_MAP_INPUT) != 0,
                                workers == 0 ? processors() : workers);
    if (p == nullptr) {
        if (close_input) close(input_fd);
        return PLAIT_STREAM_ERROR_MEMORY;
    }
    p->close_fd = close_input;
    p->layout = layout;
    p->decode = decode != 0;
    p->elem_size = elem_size;
    p->out = out;
    enlarge_pipe(input_fd);
    enlarge_pipe(plait_output_fd(out));

    std::unique_lock hold(p->lock);
    read_step(*p, hold);
    // An input shorter than a chunk gets no thread: there is nothing to
    // overlap. All wait for the lock, held here until the loop first waits;
    // the calling thread is the first worker.
    pthread_t writer{};
    pthread_t reader{};
    pthread_t helpers[kMaxWorkers]{};
    unsigned started = 0;
    const bool own_writer =
        !p->input_ended && start(writer, write_behind, *p, "plait-write", false);
    const bool own_reader = !p->input_ended && start(reader, read_ahead, *p, "plait-read", true);
    p->reader_running = own_reader;
    p->owners += own_reader ? 1 : 0;
    while (!p->input_ended && started + 1 < p->workers &&
           start(helpers[started], work, *p, "plait-work", false))
        ++started;

    // What the calling thread reads or writes when the stage has no thread.
    const auto read_due = [&] {
        return !own_reader && !p->input_ended && !p->stopped && p->free_inputs != 0 &&
               p->may_read();
    };
    const auto write_due = [&] { return !own_writer && p->written < p->posted; };
    // The caller's stop is asked once per chunk read, on this thread, before
    // it takes another chunk: with one worker, before each transform; with
    // more, also while the others take them all.
    uint64_t asked = 0;
    const auto ask_due = [&] { return stop != nullptr && !p->stopped && asked < p->filled; };
    bool stopped = false;
    for (;;) {
        while (write_due() && write_step(*p, hold)) {
        }
        if (read_due()) read_step(*p, hold);
        p->changed.wait(hold, [&] {
            return p->write_failed || p->may_claim() || p->transforms_over() || write_due() ||
                   read_due() || ask_due();
        });
        if (p->write_failed || p->transforms_over()) break;
        if (ask_due()) {
            ++asked;
            hold.unlock();
            stopped = stop(context) != 0;
            hold.lock();
            if (stopped) {
                p->stopped = true;
                p->changed.notify_all();
            }
            continue;
        }
        if (p->may_claim()) transform_step(*p, hold);
    }
    p->last_posted = true;
    p->stopped = p->stopped || stopped;
    p->changed.notify_all();
    hold.unlock();
    for (unsigned i = 0; i < started; ++i)
        pthread_join(helpers[i], nullptr);
    if (own_writer) pthread_join(writer, nullptr);
    hold.lock();
    if (!own_writer)
        while (!p->write_failed && p->written < p->posted && write_step(*p, hold)) {
        }

    int rc = PLAIT_STREAM_OK;
    int reason = 0;
    if (p->write_failed) {
        rc = PLAIT_STREAM_ERROR_WRITE;
        reason = p->write_error;
    } else if (stopped) {
        rc = PLAIT_STREAM_STOPPED;
    } else {
        // The input has ended, or a mapped chunk was lost and the reader
        // starts no other read: it is done, or about to be.
        p->changed.wait(hold, [&] { return !p->reader_running; });
        if (p->lost != UINT64_MAX) {
            if (p->lost_shrank) {
                p->shrank = true;
            } else {
                p->read_error = EIO;
            }
        }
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
