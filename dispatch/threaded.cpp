// The threaded named-layout operations: one call shared by the calling
// thread and workers of a pool that is started once and reused.
//
// Every layout is e (or, for the nibble layout, 2e) streams over the whole
// buffer's elements (or its whole blocks), so a range of elements owns a
// range of every stream. A piece of elements is transformed by the one-thread
// operation of the same layout into a buffer of its own (its streams are the
// piece's ranges of the whole buffer's streams) in a per-thread scratch that
// stays in cache, then copied stream by stream into place; decoding gathers
// first. The bytes are those of the one-thread call by the layouts' own
// definitions (doc/format.md): the byte layout of k whole elements holds
// stream j as its j-th k bytes, and the block and nibble layouts of a
// multiple of 16 elements are their blocks' streams alone.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#if PLAIT_X86_64
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "layouts.h"
#include "plait.h"

namespace {

// The input (or output) bytes one piece covers: its scratch (twice this)
// fits a core's L2 cache with room for the source.
constexpr size_t kPieceBytes = size_t{128} << 10;
// Below this a buffer runs on the calling thread. It is where the one-thread
// kernels start to stream their stores past the caches (kernels/block_loop.h,
// kStreamingFrom) and memory bounds one core: below it one thread beat every
// split, on 2 cores and on 7 (bench/threads_bench, doc/performance.md
// "Threads"). A split buffer is written past the caches too.
constexpr size_t kSplitFrom = size_t{16} << 20;
// Each thread takes at least this much.
constexpr size_t kPerThread = size_t{1} << 20;
// The fewest threads a split runs on. A split decode makes three passes over
// each piece (gather, decode, place) where the one-thread decoder makes one:
// on two threads it measured 0.7-0.9 of one thread at 16-64 MiB, on seven
// 1.1-1.7x (bench/threads_bench, doc/performance.md "Threads").
constexpr unsigned kFewestToEncode = 2;
constexpr unsigned kFewestToDecode = 3;
// More threads than this are refused as pointless, not started.
constexpr unsigned kMaxThreads = 256;
// Workers run the kernels and memcpy, nothing deep.
constexpr size_t kWorkerStack = size_t{256} << 10;

struct job {
    bool decode;
    int layout;
    const uint8_t *in;
    uint8_t *out;
    size_t elem_size;
    size_t elements;     // M: the elements the streams cover
    size_t streams;      // e, or 2e for the nibble layout
    size_t per_element;  // 1, or 2 for the nibble layout: elements per stream byte
    size_t piece;        // elements per piece, a multiple of the layout's block
    size_t pieces;
    std::atomic<size_t> next{0};
    // Guarded by the pool's mutex.
    unsigned wanted = 0;  // workers still invited
    unsigned inside = 0;  // workers between taking the job and leaving it
    job *link = nullptr;
};

// The next piece's input, fetched into the cache while this piece's output
// is written: a thread that reads its piece and then writes it leaves the
// memory idle in one direction at a time (measured at 256 MiB on one core:
// 9 GB/s, against 17 GB/s with the fetch and 22 GB/s for the one-thread
// kernel, which reads and writes in one pass).
struct prefetch {
    const uint8_t *at = nullptr;
    size_t left = 0;    // bytes still to fetch in this run
    size_t runs = 0;    // runs after this one
    size_t stride = 0;  // from one run to the next
    size_t run = 0;

    void line() {
        if (left == 0) {
            if (runs == 0) return;
            --runs;
            at += stride - run;
            left = run;
        }
        __builtin_prefetch(at);
        const size_t step = left < 64 ? left : 64;
        at += step;
        left -= step;
    }
    void rest() {
        while (left > 0 || runs > 0)
            line();
    }
};

// Copies a piece's bytes to their place in the output, past the caches (as
// the one-thread kernels write so large a buffer): cached stores would read
// each output line before writing it.
void place(uint8_t *dst, const uint8_t *src, size_t len, prefetch &next) {
#if PLAIT_X86_64
    const size_t head = (16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16;
    if (len >= head + 16) {
        std::memcpy(dst, src, head);
        size_t i = head;
        for (; i + 16 <= len; i += 16) {
            if (i % 64 == head) next.line();
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        }
        std::memcpy(dst + i, src + i, len - i);
        return;
    }
#else
    (void)next;
#endif
    std::memcpy(dst, src, len);
}

struct piece_range {
    size_t first, k, run, stride, at, bytes;
};

piece_range range_of(const job &j, size_t p) {
    piece_range r;
    r.first = p * j.piece;
    r.k = r.first + j.piece <= j.elements ? j.piece : j.elements - r.first;
    r.run = r.k / j.per_element;            // bytes of each stream in this piece
    r.stride = j.elements / j.per_element;  // bytes of each stream in the buffer
    r.at = r.first / j.per_element;
    r.bytes = r.k * j.elem_size;
    return r;
}

// What piece p reads: one range when encoding, a range of each stream when
// decoding.
prefetch input_of(const job &j, size_t p) {
    prefetch f;
    if (p >= j.pieces) return f;
    const piece_range r = range_of(j, p);
    if (!j.decode) {
        f.at = j.in + r.first * j.elem_size;
        f.left = r.bytes;
    } else {
        f.at = j.in + r.at;
        f.left = f.run = r.run;
        f.runs = j.streams - 1;
        f.stride = r.stride;
    }
    return f;
}

void run_piece(const job &j, size_t p, uint8_t *scratch, prefetch &next) {
    const piece_range r = range_of(j, p);
    if (!j.decode) {
        (void)plait_encode(j.layout, j.in + r.first * j.elem_size, r.bytes, scratch, j.elem_size);
        for (size_t s = 0; s < j.streams; ++s)
            place(j.out + s * r.stride + r.at, scratch + s * r.run, r.run, next);
    } else {
        for (size_t s = 0; s < j.streams; ++s)
            std::memcpy(scratch + s * r.run, j.in + s * r.stride + r.at, r.run);
        // Decoded in cache, then placed: on a piece's length the kernels
        // cache their stores.
        uint8_t *decoded = scratch + kPieceBytes;
        (void)plait_decode(j.layout, scratch, r.bytes, decoded, j.elem_size);
        place(j.out + r.first * j.elem_size, decoded, r.bytes, next);
    }
    next.rest();
}

void run_pieces(job &j, uint8_t *scratch) {
    size_t p = j.next.fetch_add(1, std::memory_order_relaxed);
    while (p < j.pieces) {
        // The next piece is claimed before this one is written, to fetch it.
        const size_t q = j.next.fetch_add(1, std::memory_order_relaxed);
        prefetch next = input_of(j, q);
        run_piece(j, p, scratch, next);
        p = q;
    }
#if PLAIT_X86_64
    // The streamed stores are seen by the caller before it returns.
    _mm_sfence();
#endif
}

// Each thread's scratch, taken at its first piece and freed when it ends.
pthread_key_t scratch_key;
pthread_once_t scratch_once = PTHREAD_ONCE_INIT;
bool scratch_keyed = false;

void scratch_key_create() {
    scratch_keyed = pthread_key_create(&scratch_key, std::free) == 0;
}

uint8_t *thread_scratch() {
    pthread_once(&scratch_once, scratch_key_create);
    if (!scratch_keyed) return nullptr;
    auto *s = static_cast<uint8_t *>(pthread_getspecific(scratch_key));
    if (s == nullptr) {
        s = static_cast<uint8_t *>(std::malloc(2 * kPieceBytes));
        if (s != nullptr && pthread_setspecific(scratch_key, s) != 0) {
            std::free(s);
            s = nullptr;
        }
    }
    return s;
}

// The pool: workers wait for a job that still invites one. It lives as long
// as the process: nothing destroys the mutex or the condition variables that
// workers may be waiting on at exit, and a forked child, which has none of the
// workers, starts a pool of its own.
struct pool {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;
    pthread_cond_t left = PTHREAD_COND_INITIALIZER;
    job *open = nullptr;  // jobs that invite workers
    unsigned workers = 0;
};
pool the_pool;
pthread_once_t fork_once = PTHREAD_ONCE_INIT;

void fork_prepare() {
    pthread_mutex_lock(&the_pool.mutex);
}
void fork_parent() {
    pthread_mutex_unlock(&the_pool.mutex);
}
void fork_child() {
    // The workers were not copied; the parent's jobs are not the child's.
    new (&the_pool) pool();
}
void fork_handlers() {
    pthread_atfork(fork_prepare, fork_parent, fork_child);
}

void unlink_job(job *j) {
    for (job **at = &the_pool.open; *at != nullptr; at = &(*at)->link)
        if (*at == j) {
            *at = j->link;
            return;
        }
}

void *worker(void *) {
    pthread_mutex_lock(&the_pool.mutex);
    for (;;) {
        job *j = the_pool.open;
        if (j == nullptr) {
            pthread_cond_wait(&the_pool.work, &the_pool.mutex);
            continue;
        }
        if (--j->wanted == 0) unlink_job(j);
        ++j->inside;
        pthread_mutex_unlock(&the_pool.mutex);
        if (uint8_t *scratch = thread_scratch()) run_pieces(*j, scratch);
        pthread_mutex_lock(&the_pool.mutex);
        if (--j->inside == 0) pthread_cond_broadcast(&the_pool.left);
    }
    return nullptr;
}

// Starts workers up to want, under the pool's mutex; fewer where the system
// refuses one (the caller finishes every piece on its own if need be).
void grow(unsigned want) {
    if (the_pool.workers >= want) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, kWorkerStack);
    // Workers take no signals: the program's own threads keep them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (the_pool.workers < want) {
        pthread_t t;
        if (pthread_create(&t, &attr, worker, nullptr) != 0) break;
        ++the_pool.workers;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

unsigned processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool has_blocks(size_t e) {
    return e == 2 || e == 4 || e == 8;
}

int run(bool decode, int layout, const void *input, size_t n, void *output, size_t elem_size,
        unsigned threads) {
    auto *one = decode ? plait_decode : plait_encode;
    if (threads == 0) threads = processors();
    if (threads > kMaxThreads) threads = kMaxThreads;
    const size_t most = n < kSplitFrom ? 1 : n / kPerThread;
    if (threads > most) threads = static_cast<unsigned>(most);
    // Too few bytes for two threads, an argument the one-thread call refuses,
    // or an element too large for a piece's scratch: one thread says it all.
    // The delta layouts run each stream's difference (or sum) from its first
    // byte, across every range a split would make: one thread writes them.
    if (threads < (decode ? kFewestToDecode : kFewestToEncode) ||
        layout == PLAIT_LAYOUT_BYTE_DELTA || layout == PLAIT_LAYOUT_NIBBLE_DELTA ||
        plait_dispatch::check(layout, input, n, output, elem_size) != PLAIT_OK)
        return one(layout, input, n, output, elem_size);
    const auto *in = static_cast<const uint8_t *>(input);
    auto *out = static_cast<uint8_t *>(output);
    const bool blocks = layout != PLAIT_LAYOUT_BYTE && has_blocks(elem_size);
    const size_t block = blocks ? 16 : 1;
    if (elem_size > kPieceBytes / block) return one(layout, input, n, output, elem_size);
    uint8_t *scratch = thread_scratch();
    if (scratch == nullptr) return one(layout, input, n, output, elem_size);

    job j;
    j.decode = decode;
    j.layout = layout;
    j.in = in;
    j.out = out;
    j.elem_size = elem_size;
    j.elements = n / elem_size / block * block;
    j.per_element = layout == PLAIT_LAYOUT_NIBBLE && blocks ? 2 : 1;
    j.streams = elem_size * j.per_element;
    j.piece = kPieceBytes / elem_size / block * block;
    j.pieces = (j.elements + j.piece - 1) / j.piece;
    if (j.pieces < threads) threads = static_cast<unsigned>(j.pieces);

    pthread_once(&fork_once, fork_handlers);
    pthread_mutex_lock(&the_pool.mutex);
    grow(threads - 1);
    j.wanted = threads - 1;
    j.link = the_pool.open;
    the_pool.open = &j;
    for (unsigned w = 1; w < threads; ++w)
        pthread_cond_signal(&the_pool.work);
    pthread_mutex_unlock(&the_pool.mutex);

    // The bytes after the streams: the tail, or the range after the whole
    // blocks in the one-thread layout of its own (doc/format.md, sections 3, 4).
    const size_t split = j.elements * elem_size;
    if (split < n) {
        if (blocks)
            (void)one(layout, in + split, n - split, out + split, elem_size);
        else
            std::memcpy(out + split, in + split, n - split);
    }
    run_pieces(j, scratch);

    pthread_mutex_lock(&the_pool.mutex);
    if (j.wanted > 0) unlink_job(&j);
    while (j.inside > 0)
        pthread_cond_wait(&the_pool.left, &the_pool.mutex);
    pthread_mutex_unlock(&the_pool.mutex);
    return PLAIT_OK;
}

}  // namespace

extern "C" {

int plait_encode_mt(int layout, const void *input, size_t n, void *output, size_t elem_size,
                    unsigned threads) {
    return run(false, layout, input, n, output, elem_size, threads);
}

int plait_decode_mt(int layout, const void *input, size_t n, void *output, size_t elem_size,
                    unsigned threads) {
    return run(true, layout, input, n, output, elem_size, threads);
}

}  // extern "C"
