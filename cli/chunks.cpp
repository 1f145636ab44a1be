#include "chunks.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "exit_codes.h"
#include "output.h"

namespace plait_cli {

namespace {

constexpr std::size_t kPageBytes = 0x1000;

// Chunks the reader may hold before the transform has taken them. A mapped
// chunk needs no buffer, so the next one is mapped (and its page tables
// filled) while this one is transformed; a chunk read into the one input
// buffer waits until the transform of the last one has freed it.
constexpr unsigned kInputAhead = 2;

// What the three stages share. Chunks are numbered from 0; slot k mod the
// ring's size holds chunk k.
struct pipeline {
    explicit pipeline(int input_fd) : source(input_fd) {}

    std::mutex lock;
    std::condition_variable changed;

    chunk_source source;  // the reader's alone once it runs
    std::FILE *out = nullptr;
    chunk_buffers buffers{};

    // The reader has filled chunks [taken, filled) of the input ring; the
    // one before `filled` was the last when `input_ended`. The input buffer
    // is busy from the start of a read into it until its chunk is
    // transformed.
    input_chunk input[kInputAhead];
    uint64_t filled = 0;
    uint64_t taken = 0;
    bool input_ended = false;
    bool buffer_busy = false;
    read_failure read_failed;

    // The writer writes chunks [written, posted) of the output ring.
    std::size_t output_bytes[kOutputSlots]{};
    uint64_t posted = 0;
    uint64_t written = 0;
    bool last_posted = false;
    bool write_failed = false;
    int write_error = 0;

    // After a failed write or an abandoned chunk: the reader starts no other
    // read.
    bool stopped = false;
};

void read_ahead(pipeline &p) {
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] { return p.stopped || p.filled - p.taken < kInputAhead; });
        if (p.stopped) return;
        const unsigned slot = p.filled % kInputAhead;
        // Unmapped here rather than after its transform, where it would
        // hold up the next one: the chunk this slot held is transformed.
        input_chunk spent = p.input[slot];
        p.input[slot] = {};
        hold.unlock();
        release(spent);
        input_chunk chunk;
        read_failure failure;
        const bool mapped = p.source.map_next(chunk);
        hold.lock();
        if (!mapped) {
            p.changed.wait(hold, [&] { return p.stopped || !p.buffer_busy; });
            if (p.stopped) return;
            p.buffer_busy = true;
            hold.unlock();
            chunk = p.source.read_next(p.buffers.input, failure);
            hold.lock();
            if (chunk.n == 0) p.buffer_busy = false;
        }
        p.input[slot] = chunk;
        if (chunk.n != 0) ++p.filled;
        if (chunk.n != kChunkBytes) {
            p.input_ended = true;
            p.read_failed = failure;
        }
        p.changed.notify_all();
        if (p.input_ended) return;
    }
}

void write_behind(pipeline &p) {
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] { return p.written < p.posted || p.last_posted || p.stopped; });
        if (p.written == p.posted) return;
        const unsigned slot = p.written % kOutputSlots;
        const std::size_t n = p.output_bytes[slot];
        hold.unlock();
        const bool ok = write_output(p.out, p.buffers.output[slot], n);
        const int error = errno;
        hold.lock();
        if (!ok) {
            p.write_failed = true;
            p.write_error = error;
            p.changed.notify_all();
            return;
        }
        ++p.written;
        p.changed.notify_all();
    }
}

// The transform on this thread, the reader and the writer on their own, from
// chunk 0, already there and full, in input slot 0. The end is this thread's
// to report: on a failed write it does not wait for a reader blocked on its
// input. False when the threads cannot be started; then nothing was written.
bool run_overlapped(transform run, uint32_t elem_size, pipeline &p, std::thread &reader,
                    stream_end &end) {
    p.filled = 1;
    p.buffer_busy = p.input[0].mapping == nullptr;
    std::thread writer;
    try {
        writer = std::thread(write_behind, std::ref(p));
        reader = std::thread(read_ahead, std::ref(p));
        // So that top -H, a debugger and the tests tell the stages apart.
        pthread_setname_np(writer.native_handle(), "plait-write");
        pthread_setname_np(reader.native_handle(), "plait-read");
    } catch (const std::system_error &) {
        if (writer.joinable()) {
            {
                const std::lock_guard hold(p.lock);
                p.stopped = true;
            }
            p.changed.notify_all();
            writer.join();
        }
        return false;
    }

    bool lost = false;
    read_failure lost_failure;
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] {
            return p.write_failed || (p.taken < p.filled && p.posted - p.written < kOutputSlots) ||
                   (p.taken == p.filled && p.input_ended);
        });
        if (p.write_failed || p.taken == p.filled) break;
        const input_chunk chunk = p.input[p.taken % kInputAhead];
        const unsigned out_slot = p.posted % kOutputSlots;
        hold.unlock();
        const bool whole = transform_chunk(run, chunk, p.buffers.output[out_slot], elem_size);
        hold.lock();
        ++p.taken;
        if (chunk.mapping == nullptr) p.buffer_busy = false;
        if (!whole) {
            lost = true;
            lost_failure = p.source.lost_pages(chunk);
            break;
        }
        p.output_bytes[out_slot] = chunk.n;
        ++p.posted;
        p.changed.notify_all();
    }
    p.last_posted = true;
    p.stopped = p.write_failed || lost;
    p.changed.notify_all();
    hold.unlock();
    writer.join();

    hold.lock();
    const bool write_failed = p.write_failed;
    const int write_error = p.write_error;
    const read_failure read_failed = p.read_failed;
    hold.unlock();
    if (write_failed) {
        end = {exit_write_error, write_error};
        return true;
    }
    reader.join();
    for (input_chunk &chunk : p.input)
        release(chunk);
    if (!finish_output(p.out))
        end = {exit_write_error, errno};
    else if (lost)
        end = stream_end::failed_read(lost_failure);
    else if (read_failed)
        end = stream_end::failed_read(read_failed);
    else
        end = {exit_done, 0};
    return true;
}

}  // namespace

bool allocate(chunk_buffers &buffers) {
    bool all = true;
    // The input starts on a page: the kernel's copy into it (the read) runs
    // far slower into a destination a few bytes past a page start, where
    // malloc puts a block this large.
    buffers.input = static_cast<uint8_t *>(std::aligned_alloc(kPageBytes, kChunkBytes));
    all = all && buffers.input != nullptr;
    for (uint8_t *&output : buffers.output) {
        output = static_cast<uint8_t *>(std::malloc(kChunkBytes));
        all = all && output != nullptr;
    }
    if (all) return true;
    std::free(buffers.input);
    for (uint8_t *output : buffers.output)
        std::free(output);
    return false;
}

stream_end transform_stream(transform run, uint32_t elem_size, int input_fd, std::FILE *out,
                            const chunk_buffers &buffers) {
    // The state outlives this call, as the buffers do, for a reader left
    // blocked after a failed write.
    auto *p = new pipeline(input_fd);
    p->out = out;
    p->buffers = buffers;
    input_chunk chunk;
    read_failure read_failed;
    if (!p->source.map_next(chunk)) chunk = p->source.read_next(buffers.input, read_failed);
    // An input shorter than a chunk gets no thread: there is nothing to
    // overlap.
    if (chunk.n == kChunkBytes) {
        p->input[0] = chunk;
        std::thread reader;
        stream_end end{};
        if (run_overlapped(run, elem_size, *p, reader, end)) {
            if (reader.joinable()) {
                reader.detach();
            } else {
                delete p;
            }
            return end;
        }
    }
    stream_end end{exit_done, 0};
    for (;;) {
        if (chunk.n != 0) {
            const bool whole = transform_chunk(run, chunk, buffers.output[0], elem_size);
            release(chunk);
            if (!whole) {
                end = stream_end::failed_read(p->source.lost_pages(chunk));
                break;
            }
            if (!write_output(out, buffers.output[0], chunk.n)) {
                delete p;
                return {exit_write_error, errno};
            }
        }
        if (chunk.n != kChunkBytes) break;
        if (!p->source.map_next(chunk)) chunk = p->source.read_next(buffers.input, read_failed);
    }
    delete p;
    if (!finish_output(out)) return {exit_write_error, errno};
    if (end.code != exit_done) return end;
    if (read_failed) return stream_end::failed_read(read_failed);
    return {exit_done, 0};
}

}  // namespace plait_cli
