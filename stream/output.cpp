// The output and its rules (plait_stream.h). Every write, and the end of the
// run, moves the output's phase on by a compare-and-swap, so that a signal's
// handler (plait_output_signalled), on whichever thread it runs, and the
// thread that writes never both act on the file.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plait_stream.h"

namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP};

// Who has the output. Once a handler has claimed it (`signalled`), no write
// starts and nothing but the handler decides the file's fate; once the run
// has settled it (kept or removed), a signal only ends the process.
enum output_phase : int { idle, writing, settling, settled, signalled };
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminating)
        sigaddset(&set, sig);
    return set;
}

// The handler claimed the output and ends the process; a thread that finds
// that waits for the end instead of writing or reporting.
[[noreturn]] void wait_for_the_signal() {
    for (;;)
        pause();
}

// A descriptor that would truncate or overwrite the regular file input_fd
// reads; fd == input_fd is none.
bool same_file(int input_fd, const struct stat &output) {
    struct stat in {};
    return input_fd >= 0 && fstat(input_fd, &in) == 0 && S_ISREG(in.st_mode) &&
           output.st_dev == in.st_dev && output.st_ino == in.st_ino;
}

// The check both openings make of the input: no directory (it opens, but
// every read fails). -1 is no input to check.
int check_input(int input_fd, int *error) {
    struct stat in {};
    if (input_fd >= 0 && fstat(input_fd, &in) == 0 && S_ISDIR(in.st_mode)) {
        if (error != nullptr) *error = EISDIR;
        return PLAIT_STREAM_ERROR_INPUT;
    }
    return PLAIT_STREAM_OK;
}

}  // namespace

// The file as this run last left it. Its identity is set before arming, with
// the signals held; its size and time change only while the output is
// `writing`, when the handler does not read them.
struct plait_output {
    int fd = -1;
    bool owned = false;  // fd opened here, closed by plait_output_end
    std::atomic<int> armed{0};
    std::atomic<int> phase{idle};
    char *path = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
};

namespace {

// Async-signal-safe (lstat only): the path must still name, by itself, the
// file this run opened. While this run writes, the file is its own, whatever
// its size; otherwise its size and modification time must be what this run
// left, since another run writing the same path opens the same inode, and a
// truncation or a write changes both.
bool still_ours(const plait_output &out, bool while_writing) {
    struct stat st {};
    if (lstat(out.path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != out.dev ||
        st.st_ino != out.ino)
        return false;
    if (while_writing) return true;
    return st.st_size == out.size && st.st_mtim.tv_sec == out.mtime.tv_sec &&
           st.st_mtim.tv_nsec == out.mtime.tv_nsec;
}

void arm(plait_output &out, const char *path) {
    struct stat opened {};
    struct stat named {};
    if (fstat(out.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return;
    out.path = strdup(path);
    if (out.path == nullptr) return;  // then it is never removed, as a FIFO
    out.dev = opened.st_dev;
    out.ino = opened.st_ino;
    out.size = opened.st_size;
    out.mtime = opened.st_mtim;
    out.armed = 1;
}

// Ends the run's hold on the output, removing it first when asked; held
// signals keep a handler on this thread from waiting on this thread.
void settle(plait_output &out, bool remove) {
    const sigset_t set = terminating_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    int seen = out.phase.load();
    while (seen != settled) {
        if (seen == signalled) wait_for_the_signal();
        if (out.phase.compare_exchange_weak(seen, settling)) {
            // Checked and removed while no handler can act on the file; the
            // path then no longer names ours, so a later signal only ends
            // the process.
            if (remove && out.armed.load() != 0 && still_ours(out, false)) unlink(out.path);
            out.armed = 0;
            out.phase = settled;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int opened_output(plait_output *made, plait_output **out) {
    if (made == nullptr) return PLAIT_STREAM_ERROR_MEMORY;
    *out = made;
    return PLAIT_STREAM_OK;
}

}  // namespace

extern "C" {

int plait_output_fd(const plait_output *out) {
    return out->fd;
}

int plait_output_write(plait_output *out, const void *data, size_t n, int *error) {
    int seen = idle;
    if (!out->phase.compare_exchange_strong(seen, writing)) {
        if (seen == signalled) wait_for_the_signal();
        if (error != nullptr) *error = ECANCELED;  // settled already, which no caller does
        return PLAIT_STREAM_ERROR_WRITE;
    }
    const auto *at = static_cast<const uint8_t *>(data);
    int failure = 0;
    while (n > 0) {
        const ssize_t done = write(out->fd, at, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            failure = done < 0 ? errno : EIO;
            break;
        }
        at += done;
        n -= static_cast<std::size_t>(done);
    }
    if (out->armed.load() != 0) {
        struct stat st {};
        if (fstat(out->fd, &st) == 0) {
            out->size = st.st_size;
            out->mtime = st.st_mtim;
        }
    }
    seen = writing;
    if (!out->phase.compare_exchange_strong(seen, idle)) wait_for_the_signal();
    if (failure == 0) return PLAIT_STREAM_OK;
    if (error != nullptr) *error = failure;
    return PLAIT_STREAM_ERROR_WRITE;
}

int plait_output_open(const char *path, int input_fd, plait_output **out, int *error) {
    if (out == nullptr || path == nullptr) return PLAIT_STREAM_ERROR_ARGUMENT;
    *out = nullptr;
    if (const int rc = check_input(input_fd, error); rc != PLAIT_STREAM_OK) return rc;
    struct stat named {};
    if (stat(path, &named) == 0 && same_file(input_fd, named)) return PLAIT_STREAM_ERROR_SAME_FILE;

    auto *made = new (std::nothrow) plait_output;
    if (made == nullptr) return PLAIT_STREAM_ERROR_MEMORY;
    made->owned = true;
    // Only what is a regular file or nothing yet is opened with the
    // terminating signals held until the removal is armed, so that no signal
    // falls between the truncation and the arming. Anything else may block in
    // its open (a FIFO without a reader) and is never removed: opened with the
    // signals free.
    struct stat st {};
    const bool regular = lstat(path, &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    int fd = -1;
    int failure = 0;
    if (regular) {
        const sigset_t set = terminating_set();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &set, &previous);
        // O_NONBLOCK: a FIFO put at the path since the lstat must not block
        // this open with the signals held; it fails with ENXIO and is opened
        // as below.
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        failure = errno;
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            made->fd = fd;
            arm(*made, path);
            *out = made;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (fd >= 0) return PLAIT_STREAM_OK;
        if (failure != ENXIO) {
            delete made;
            if (error != nullptr) *error = failure;
            return PLAIT_STREAM_ERROR_OPEN;
        }
    }
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        delete made;
        return PLAIT_STREAM_ERROR_OPEN;
    }
    made->fd = fd;
    return opened_output(made, out);
}

int plait_output_wrap(int fd, int input_fd, plait_output **out) {
    if (out == nullptr || fd < 0) return PLAIT_STREAM_ERROR_ARGUMENT;
    *out = nullptr;
    if (const int rc = check_input(input_fd, nullptr); rc != PLAIT_STREAM_OK) return rc;
    struct stat st {};
    if (fd != input_fd && fstat(fd, &st) == 0 && same_file(input_fd, st))
        return PLAIT_STREAM_ERROR_SAME_FILE;
    auto *made = new (std::nothrow) plait_output;
    if (made != nullptr) made->fd = fd;
    return opened_output(made, out);
}

int plait_output_end(plait_output *out, int keep, int *error) {
    if (out == nullptr) return PLAIT_STREAM_ERROR_ARGUMENT;
    int rc = PLAIT_STREAM_OK;
    if (out->owned && out->fd >= 0) {
        // A close can report a write that failed late (NFS): then nothing
        // stays that looks whole.
        if (close(out->fd) != 0 && errno != EINTR && keep) {
            if (error != nullptr) *error = errno;
            rc = PLAIT_STREAM_ERROR_WRITE;
            keep = 0;
        }
        out->fd = -1;
    }
    settle(*out, keep == 0);
    return rc;
}

void plait_output_free(plait_output *out) {
    if (out == nullptr) return;
    if (out->phase.load() != settled) plait_output_end(out, 0, nullptr);
    std::free(out->path);
    delete out;
}

// Only async-signal-safe calls: atomics, lstat, unlink, pause.
void plait_output_signalled(plait_output *out) {
    if (out == nullptr) return;
    for (int seen = out->phase.load();;) {
        if (seen == settled) return;
        // Another handler removes the file and ends the process; ending it
        // here first could outrun that removal.
        if (seen == signalled) wait_for_the_signal();
        // The run is removing the file itself, with the signals held on its
        // own thread: a moment.
        if (seen == settling) {
            seen = out->phase.load();
            continue;
        }
        if (out->phase.compare_exchange_weak(seen, signalled)) {
            if (out->armed.load() != 0 && still_ours(*out, seen == writing)) unlink(out->path);
            return;
        }
    }
}

}  // extern "C"
