#include "output.h"

#include <cerrno>
#include <csignal>

namespace plait_cli {

namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP};

// Written only by plait_output_open, on the one thread there is then, with
// the terminating signals held on it.
plait_output *run_output = nullptr;

// Only async-signal-safe calls. It may run on any thread, and on two at once
// for two signals (the second waits in plait_output_signalled).
extern "C" void end_by_signal(int sig) {
    const int interrupted_errno = errno;
    plait_output_signalled(run_output);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Pending until the handler returns and unblocks it; then it ends the
    // process with the status a parent expects of this signal.
    raise(sig);
    errno = interrupted_errno;
}

}  // namespace

void install_signal_handlers() {
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    for (const int sig : kTerminating)
        sigaddset(&action.sa_mask, sig);  // one handler at a time
    for (const int sig : kTerminating) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}

plait_output **signal_output() {
    return &run_output;
}

}  // namespace plait_cli
