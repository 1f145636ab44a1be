#include "input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>

namespace plait_cli {

namespace {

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

}  // namespace

chunk_source::chunk_source(int fd) : fd_(fd) {
    struct stat st {};
    offset_ = lseek(fd, 0, SEEK_CUR);
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && offset_ >= 0;
    mappable_ = regular_;
    if (regular_) {
        opened_size_ = st.st_size;
        catch_bus_errors();
    }
}

bool chunk_source::ends_before(off_t end) const {
    struct stat st {};
    return fstat(fd_, &st) == 0 && st.st_size < end;
}

bool chunk_source::map_next(input_chunk &chunk) {
    struct stat st {};
    if (!mappable_ || fstat(fd_, &st) != 0 || st.st_size - offset_ < off_t{kChunkBytes})
        return false;
    const off_t page = sysconf(_SC_PAGESIZE);
    const off_t start = offset_ / page * page;
    const std::size_t skip = static_cast<std::size_t>(offset_ - start);
    // Populated here, on the reader's thread, so that the transform takes no
    // page faults; it fills the page tables only and reads no byte, so a
    // file that shrank meanwhile raises nothing here.
    void *mapping =
        mmap(nullptr, kChunkBytes + skip, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, start);
    if (mapping == MAP_FAILED) {
        mappable_ = false;
        return false;
    }
    offset_ += off_t{kChunkBytes};
    chunk = {static_cast<const uint8_t *>(mapping) + skip, kChunkBytes, mapping, kChunkBytes + skip,
             offset_};
    seek_due_ = true;
    return true;
}

input_chunk chunk_source::read_next(uint8_t *buffer, read_failure &failure) {
    failure = {};
    input_chunk chunk{buffer, 0};
    if (seek_due_) {
        if (lseek(fd_, offset_, SEEK_SET) < 0) {
            failure.error = errno;
            return chunk;
        }
        seek_due_ = false;
    }
    bool at_end = false;
    while (chunk.n < kChunkBytes) {
        const ssize_t got = read(fd_, buffer + chunk.n, kChunkBytes - chunk.n);
        if (got <= 0) {
            if (got < 0) failure.error = errno;
            at_end = got == 0;
            break;
        }
        chunk.n += static_cast<std::size_t>(got);
    }
    if (!regular_) return chunk;
    offset_ += static_cast<off_t>(chunk.n);
    // An end before the opened size is a cut only if the file now says so:
    // a pseudo-file (sysfs) claims a size it never holds, and keeps claiming
    // it.
    failure.shrank = at_end && offset_ < opened_size_ && ends_before(opened_size_);
    return chunk;
}

read_failure chunk_source::lost_pages(const input_chunk &chunk) const {
    if (ends_before(chunk.end)) return {0, true};
    return {EIO, false};
}

void release(input_chunk &chunk) {
    if (chunk.mapping != nullptr) munmap(chunk.mapping, chunk.mapped_bytes);
    chunk.mapping = nullptr;
}

bool transform_chunk(transform run, const input_chunk &chunk, uint8_t *output, uint32_t elem_size) {
    if (chunk.mapping == nullptr) {
        run(chunk.data, chunk.n, output, elem_size);
        return true;
    }
    guarded_begin = chunk.data;
    guarded_end = chunk.data + chunk.n;
    if (sigsetjmp(guarded_resume, 1) != 0) {
        guarded_begin = nullptr;
        return false;
    }
    run(chunk.data, chunk.n, output, elem_size);
    guarded_begin = nullptr;
    return true;
}

}  // namespace plait_cli
