#include "signals.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#endif

namespace plait_cli {

#ifdef _WIN32

void install_signal_handlers() {}
std::FILE *open_output(const char *path) {
    return std::fopen(path, "wb");
}
void keep_output() {}

#else

namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP};

// Set before the handlers may read them; the handler only reads.
const char *removable_path = nullptr;
volatile std::sig_atomic_t removal_armed = 0;

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void end_by_signal(int sig) {
    if (removal_armed != 0) unlink(removable_path);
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
    // Blocked from the truncation to the arming: a signal in between would
    // otherwise leave the empty or partial file behind.
    const sigset_t set = terminating_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    std::FILE *out = std::fopen(path, "wb");
    struct stat st {};
    if (out != nullptr && fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode)) {
        removable_path = path;
        removal_armed = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return out;
}

void keep_output() {
    removal_armed = 0;
}

#endif

}  // namespace plait_cli
