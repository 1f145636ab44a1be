#include "output.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#endif

namespace plait_cli {

#ifdef _WIN32

namespace {

bool flush_and_close(std::FILE *out) {
    if (std::fflush(out) != 0 || std::ferror(out)) return false;
    return out == stdout || std::fclose(out) == 0;
}

}  // namespace

void install_signal_handlers() {}
std::FILE *open_output(const char *path) {
    return std::fopen(path, "wb");
}
bool write_output(std::FILE *out, const void *data, std::size_t n) {
    return std::fwrite(data, 1, n, out) == n;
}
bool finish_output(std::FILE *out) {
    return flush_and_close(out);
}
void keep_output() {}
void discard_output() {}

#else

namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP};

// The armed file as this run last left it. Its identity is set before
// arming, with the signals held and before any other thread starts; its size
// and time change only while the output is `writing`, when the handler does
// not read them.
struct written_file {
    const char *path;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
};
written_file armed_file{};
std::atomic<int> armed{0};

// Who has the output: every write, and the end of the run, moves it on by a
// compare-and-swap, so that the signal handler, on whichever thread it runs,
// and the thread that writes never both act on the file. Once the handler
// has claimed it (`signalled`), no write starts and nothing but the handler
// decides the file's fate; once the run has settled it (kept or removed), a
// signal only ends the process.
enum output_phase : int { idle, writing, settling, settled, signalled };
std::atomic<int> phase{idle};
static_assert(std::atomic<int>::is_always_lock_free, "used by the signal handler");

// The handler claimed the output and ends the process; a thread that finds
// that waits for the end instead of writing or reporting.
[[noreturn]] void wait_for_the_signal() {
    for (;;)
        pause();
}

// Async-signal-safe (lstat only): the handler calls it. The path must still
// name, by itself, the file this run opened. While this run writes, the file
// is its own, whatever its size; otherwise its size and modification time
// must be what this run left, since another run writing the same path opens
// the same inode, and a truncation or a write changes both.
bool still_ours(bool while_writing) {
    struct stat st {};
    if (lstat(armed_file.path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != armed_file.dev ||
        st.st_ino != armed_file.ino)
        return false;
    if (while_writing) return true;
    return st.st_size == armed_file.size && st.st_mtim.tv_sec == armed_file.mtime.tv_sec &&
           st.st_mtim.tv_nsec == armed_file.mtime.tv_nsec;
}

// Only async-signal-safe calls: atomics, lstat, unlink, pause, sigaction,
// raise. It may run on any thread, and on two at once for two signals.
extern "C" void end_by_signal(int sig) {
    const int interrupted_errno = errno;
    for (int seen = phase.load();;) {
        if (seen == settled) break;
        // Another handler removes the file and ends the process; ending it
        // here first could outrun that removal.
        if (seen == signalled) wait_for_the_signal();
        // The run is removing the file itself, with the signals held on its
        // own thread: a moment.
        if (seen == settling) {
            seen = phase.load();
            continue;
        }
        if (phase.compare_exchange_weak(seen, signalled)) {
            if (armed.load() != 0 && still_ours(seen == writing)) unlink(armed_file.path);
            break;
        }
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Pending until the handler returns and unblocks it; then it ends the
    // process with the status a parent expects of this signal.
    raise(sig);
    errno = interrupted_errno;
}

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminating)
        sigaddset(&set, sig);
    return set;
}

void arm(int fd, const char *path) {
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return;
    armed_file = {path, opened.st_dev, opened.st_ino, opened.st_size, opened.st_mtim};
    armed = 1;
}

// Brackets every write to the output. False when the run is already settled,
// which no caller does; a signal's handler that got there first never lets
// the caller go on.
bool begin_write() {
    int seen = idle;
    if (phase.compare_exchange_strong(seen, writing)) return true;
    if (seen == signalled) wait_for_the_signal();
    return false;
}

void end_write(std::FILE *out) {
    if (armed.load() != 0) {
        struct stat st {};
        if (fstat(fileno(out), &st) == 0) {
            armed_file.size = st.st_size;
            armed_file.mtime = st.st_mtim;
        }
    }
    int seen = writing;
    if (!phase.compare_exchange_strong(seen, idle)) wait_for_the_signal();
}

// Ends the run's hold on the output, removing it first when asked; held
// signals keep a handler on this thread from waiting on this thread.
void settle(bool remove) {
    const sigset_t set = terminating_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    int seen = phase.load();
    while (seen != settled) {
        if (seen == signalled) wait_for_the_signal();
        if (phase.compare_exchange_weak(seen, settling)) {
            // Checked and removed while no handler can act on the file; the
            // path then no longer names ours, so a later signal only ends
            // the process.
            if (remove && armed.load() != 0 && still_ours(false)) unlink(armed_file.path);
            armed = 0;
            phase = settled;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void install_signal_handlers() {
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_mask = terminating_set();  // one handler at a time
    for (const int sig : kTerminating) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}

std::FILE *open_output(const char *path) {
    // Only what is a regular file or nothing yet is opened with the
    // terminating signals held until the removal is armed, so that no signal
    // falls between the truncation and the arming. Anything else may block in
    // its open (a FIFO without a reader) and is never removed: opened with the
    // signals free.
    struct stat st {};
    const bool regular = lstat(path, &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    if (!regular) return std::fopen(path, "wb");

    const sigset_t set = terminating_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    // O_NONBLOCK: a FIFO put at the path since the lstat must not block this
    // open with the signals held; it fails with ENXIO and is opened as above.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
    std::FILE *out = nullptr;
    int error = errno;
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        arm(fd, path);
        out = fdopen(fd, "wb");
        if (out == nullptr) {
            error = errno;
            discard_output();
            close(fd);
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0 && error == ENXIO) return std::fopen(path, "wb");
    errno = error;
    return out;
}

bool write_output(std::FILE *out, const void *data, std::size_t n) {
    if (!begin_write()) {
        errno = ECANCELED;
        return false;
    }
    const bool written = std::fwrite(data, 1, n, out) == n;
    const int error = errno;
    end_write(out);
    errno = error;
    return written;
}

bool finish_output(std::FILE *out) {
    if (!begin_write()) {
        errno = ECANCELED;
        return false;
    }
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    const int error = errno;
    end_write(out);
    if (!flushed) {
        errno = error;
        return false;
    }
    return out == stdout || std::fclose(out) == 0;
}

void keep_output() {
    settle(false);
}

void discard_output() {
    settle(true);
}

#endif

}  // namespace plait_cli
