#include "output.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#endif

namespace plait_cli {

namespace {

bool flush_and_close(std::FILE *out) {
    if (std::fflush(out) != 0 || std::ferror(out)) return false;
    return out == stdout || std::fclose(out) == 0;
}

}  // namespace

#ifdef _WIN32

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
// arming, with the signals held; its size and time change only while
// `writing` is set, when the handler does not read them.
struct written_file {
    const char *path;
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
};
written_file armed_file{};
volatile std::sig_atomic_t armed = 0;
volatile std::sig_atomic_t writing = 0;

// Async-signal-safe (lstat only): the handler calls it. The path must still
// name, by itself, the file this run opened. While this run writes, the file
// is its own, whatever its size; otherwise its size and modification time
// must be what this run left, since another run writing the same path opens
// the same inode, and a truncation or a write changes both.
bool still_ours() {
    struct stat st {};
    if (lstat(armed_file.path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != armed_file.dev ||
        st.st_ino != armed_file.ino)
        return false;
    if (writing != 0) return true;
    return st.st_size == armed_file.size && st.st_mtim.tv_sec == armed_file.mtime.tv_sec &&
           st.st_mtim.tv_nsec == armed_file.mtime.tv_nsec;
}

// Only async-signal-safe calls: lstat, unlink, sigaction, raise.
extern "C" void end_by_signal(int sig) {
    if (armed != 0 && still_ours()) unlink(armed_file.path);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Pending until the handler returns and unblocks it; then it ends the
    // process with the status a parent expects of this signal.
    raise(sig);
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

// Brackets every write to the armed file. The fences keep the compiler from
// moving the size and time stores out of the window the flag marks.
void begin_write() {
    writing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_write(std::FILE *out) {
    struct stat st {};
    if (fstat(fileno(out), &st) == 0) {
        armed_file.size = st.st_size;
        armed_file.mtime = st.st_mtim;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writing = 0;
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
    if (armed == 0) return std::fwrite(data, 1, n, out) == n;
    begin_write();
    const bool written = std::fwrite(data, 1, n, out) == n;
    const int error = errno;
    end_write(out);
    errno = error;
    return written;
}

bool finish_output(std::FILE *out) {
    if (armed == 0) return flush_and_close(out);
    begin_write();
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    const int error = errno;
    end_write(out);
    if (!flushed) {
        errno = error;
        return false;
    }
    return std::fclose(out) == 0;
}

void keep_output() {
    armed = 0;
}

void discard_output() {
    if (armed == 0) return;
    const bool ours = still_ours();
    // Disarmed first: a signal now must not remove a file created at the
    // path after this unlink, which may reuse the inode number.
    armed = 0;
    if (ours) unlink(armed_file.path);
}

#endif

}  // namespace plait_cli
