#include "chunks.h"

#include <unistd.h>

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

// As one fread of the whole chunk: it returns short only at the end of the
// input or on a failure (error set, what came before it kept), so a chunk is
// 16 MiB even from a pipe that delivers a few bytes at a time. Not through
// stdio: a reader left blocked here at exit must hold no stream's lock.
std::size_t read_chunk(int fd, uint8_t *buffer, int &error) {
    std::size_t n = 0;
    error = 0;
    while (n < kChunkBytes) {
        const ssize_t got = read(fd, buffer + n, kChunkBytes - n);
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        n += static_cast<std::size_t>(got);
    }
    return n;
}

// What the three stages share. Chunks are numbered from 0; slot k mod the
// ring's size holds chunk k.
struct pipeline {
    std::mutex lock;
    std::condition_variable changed;

    int input_fd;
    std::FILE *out;
    chunk_buffers buffers;

    // The reader has filled chunks [taken, filled) of the input ring; the
    // one before `filled` was the last when `input_ended`.
    std::size_t input_bytes[kInputSlots]{};
    uint64_t filled = 0;
    uint64_t taken = 0;
    bool input_ended = false;
    int read_error = 0;

    // The writer writes chunks [written, posted) of the output ring.
    std::size_t output_bytes[kOutputSlots]{};
    uint64_t posted = 0;
    uint64_t written = 0;
    bool last_posted = false;
    bool write_failed = false;
    int write_error = 0;

    // After a failed write: the reader starts no other read.
    bool stopped = false;
};

void read_ahead(pipeline &p) {
    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] { return p.stopped || p.filled - p.taken < kInputSlots; });
        if (p.stopped) return;
        const unsigned slot = p.filled % kInputSlots;
        hold.unlock();
        int error = 0;
        const std::size_t n = read_chunk(p.input_fd, p.buffers.input[slot], error);
        hold.lock();
        p.input_bytes[slot] = n;
        if (n != 0) ++p.filled;
        if (n != kChunkBytes) {
            p.input_ended = true;
            p.read_error = error;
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
// chunk 0, already read and full, in input slot 0. The end is this thread's
// to report: on a failed write it does not wait for a reader blocked on its
// input. False when the threads cannot be started; then nothing was written.
bool run_overlapped(transform run, uint32_t elem_size, pipeline &p, std::thread &reader,
                    stream_end &end) {
    p.input_bytes[0] = kChunkBytes;
    p.filled = 1;
    std::thread writer;
    try {
        writer = std::thread(write_behind, std::ref(p));
        reader = std::thread(read_ahead, std::ref(p));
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

    std::unique_lock hold(p.lock);
    for (;;) {
        p.changed.wait(hold, [&] {
            return p.write_failed || (p.taken < p.filled && p.posted - p.written < kOutputSlots) ||
                   (p.taken == p.filled && p.input_ended);
        });
        if (p.write_failed || p.taken == p.filled) break;
        const unsigned in_slot = p.taken % kInputSlots;
        const unsigned out_slot = p.posted % kOutputSlots;
        const std::size_t n = p.input_bytes[in_slot];
        hold.unlock();
        run(p.buffers.input[in_slot], n, p.buffers.output[out_slot], elem_size);
        hold.lock();
        ++p.taken;
        p.output_bytes[out_slot] = n;
        ++p.posted;
        p.changed.notify_all();
    }
    p.last_posted = true;
    p.stopped = p.write_failed;
    p.changed.notify_all();
    hold.unlock();
    writer.join();

    hold.lock();
    const bool write_failed = p.write_failed;
    const int write_error = p.write_error;
    const int read_error = p.read_error;
    hold.unlock();
    if (write_failed) {
        end = {exit_write_error, write_error};
        return true;
    }
    reader.join();
    if (!finish_output(p.out))
        end = {exit_write_error, errno};
    else if (read_error != 0)
        end = {exit_read_error, read_error};
    else
        end = {exit_done, 0};
    return true;
}

}  // namespace

bool allocate(chunk_buffers &buffers) {
    bool all = true;
    // The inputs start on a page: the kernel's copy into one (the read) runs
    // far slower into a destination a few bytes past a page start, where
    // malloc puts a block this large.
    for (uint8_t *&input : buffers.input) {
        input = static_cast<uint8_t *>(std::aligned_alloc(kPageBytes, kChunkBytes));
        all = all && input != nullptr;
    }
    for (uint8_t *&output : buffers.output) {
        output = static_cast<uint8_t *>(std::malloc(kChunkBytes));
        all = all && output != nullptr;
    }
    if (all) return true;
    for (uint8_t *input : buffers.input)
        std::free(input);
    for (uint8_t *output : buffers.output)
        std::free(output);
    return false;
}

stream_end transform_stream(transform run, uint32_t elem_size, int input_fd, std::FILE *out,
                            const chunk_buffers &buffers) {
    uint8_t *input = buffers.input[0];
    uint8_t *output = buffers.output[0];
    int read_error = 0;
    std::size_t n = read_chunk(input_fd, input, read_error);
    // An input shorter than a chunk gets no thread: there is nothing to
    // overlap. The state outlives this call, as the buffers do, for a reader
    // left blocked after a failed write.
    if (n == kChunkBytes) {
        auto *p = new pipeline;
        p->input_fd = input_fd;
        p->out = out;
        p->buffers = buffers;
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
        delete p;
    }
    for (;;) {
        if (n != 0) {
            run(input, n, output, elem_size);
            if (!write_output(out, output, n)) return {exit_write_error, errno};
        }
        if (n != kChunkBytes) break;
        n = read_chunk(input_fd, input, read_error);
    }
    if (!finish_output(out)) return {exit_write_error, errno};
    if (read_error != 0) return {exit_read_error, read_error};
    return {exit_done, 0};
}

}  // namespace plait_cli
