// The plait tool from the outside: exit codes and the bytes it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oracle.h"
#include "plait.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using oracle::bytes;

constexpr std::size_t kChunk = 16u << 20;

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plait-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // Runs a shell command line; returns its exit code.
    static int shell(const std::string &cmd) {
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the tool through the shell (for redirections).
    static int run(const std::string &args) { return shell(exe() + " " + args); }

    static std::string exe() { return std::string("'") + PLAIT_EXE + "'"; }

    void write(const std::string &name, const bytes &data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }

    bytes read(const std::string &name) const {
        std::ifstream f(path(name), std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(f), {});
    }

    std::string text(const std::string &name) const {
        const bytes b = read(name);
        return {b.begin(), b.end()};
    }

    bool exists(const std::string &name) const { return fs::exists(path(name)); }

    // Encodes a file with the tool and returns what it wrote.
    bytes transform(const std::string &mode, const bytes &data) {
        write("in", data);
        EXPECT_EQ(run(mode + " " + path("in") + " " + path("out")), 0) << mode;
        return read("out");
    }

    fs::path dir_;
};

// The tool as a child process, with descriptors and limits set up in the child
// by `prepare` (between fork and exec) and a pipe as its standard input that
// the test keeps open, so that the tool blocks reading until the test closes
// it or ends the tool. With a socket instead, closing the test's end is a read
// error for the tool once it has read what was fed: a stream socket closed
// with unread data in its queue resets the connection (ECONNRESET).
class child {
  public:
    enum input_kind { pipe_input, socket_input };

    child(
        const std::vector<std::string> &args, const std::function<void()> &prepare = [] {},
        input_kind kind = pipe_input) {
        int fds[2];
        if (kind == pipe_input ? pipe(fds) != 0 : socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        // The byte the tool never reads: it waits, unread, on the test's end.
        if (kind == socket_input && ::write(fds[0], "", 1) != 1) return;
        std::vector<char *> argv{const_cast<char *>(PLAIT_EXE)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
            prepare();
            execv(PLAIT_EXE, argv.data());
            _exit(127);
        }
        close(fds[0]);
        feed_ = fds[1];
        kind_ = kind;
    }
    ~child() {
        close_input();
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    child(const child &) = delete;
    child &operator=(const child &) = delete;

    bool started() const { return pid_ > 0 && feed_ >= 0; }
    pid_t pid() const { return pid_; }

    bool feed(const bytes &data) const {
        std::size_t at = 0;
        while (at < data.size()) {
            // A tool that ended early fails the feed, rather than the test by SIGPIPE,
            // where a socket allows it.
            const ssize_t w = kind_ == socket_input
                                  ? send(feed_, data.data() + at, data.size() - at, MSG_NOSIGNAL)
                                  : ::write(feed_, data.data() + at, data.size() - at);
            if (w <= 0) return false;
            at += static_cast<std::size_t>(w);
        }
        return true;
    }
    void close_input() {
        if (feed_ >= 0) close(feed_);
        feed_ = -1;
    }
    void signal(int sig) const { kill(pid_, sig); }
    // The tool's thread of that name (its stages name their threads), or 0.
    pid_t thread_named(const std::string &name) const {
        std::error_code ec;
        for (const auto &task :
             fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            std::ifstream f(task.path() / "comm");
            std::string comm;
            std::getline(f, comm);
            if (comm == name) return std::stoi(task.path().filename().string());
        }
        return 0;
    }
    // How many of the tool's threads have that name.
    std::size_t threads_named(const std::string &name) const {
        std::error_code ec;
        std::size_t n = 0;
        for (const auto &task :
             fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            std::ifstream f(task.path() / "comm");
            std::string comm;
            std::getline(f, comm);
            n += comm == name ? 1 : 0;
        }
        return n;
    }
    // Waits until the tool's thread of that name sleeps on a futex (for the
    // writer: its last write and what it records after it are done); false
    // after a deadline that only guards against a hang.
    bool wait_until_idle(const std::string &name) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const pid_t tid = thread_named(name); tid != 0) {
                std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(tid) +
                                "/wchan");
                std::string wchan;
                std::getline(f, wchan);
                if (wchan.find("futex") != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The chunks of the file at path that the tool has mapped, by the offset
    // of each mapping in /proc/PID/maps.
    std::vector<std::uintmax_t> mapped_chunks(const std::string &path) const {
        std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
        std::vector<std::uintmax_t> chunks;
        for (std::string line; std::getline(maps, line);) {
            if (line.size() < path.size() ||
                line.compare(line.size() - path.size(), path.size(), path) != 0)
                continue;
            std::istringstream fields(line);
            std::string range, perms, offset;
            fields >> range >> perms >> offset;
            // The chunk that starts in this mapping's first page.
            chunks.push_back((std::stoull(offset, nullptr, 16) + 4095) / (16u << 20));
        }
        return chunks;
    }
    int input_pipe_size() const { return fcntl(feed_, F_GETPIPE_SZ); }
    // The raw wait status.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }
    // The wait status, or -1 when the tool is still running after a generous
    // deadline (then the destructor kills it), which only guards against a hang.
    int wait_or_give_up() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }
    // What the kernel says the tool waits in ("wait_for_partner": the open of
    // a FIFO that has no reader).
    std::string waiting_in() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/wchan");
        std::string name;
        std::getline(f, name);
        return name;
    }

  private:
    pid_t pid_ = -1;
    int feed_ = -1;
    bool waited_ = false;
    input_kind kind_ = pipe_input;
};

// Waits until the file at path has `size` bytes; false after a generous
// deadline, which only guards against a hang.
bool wait_for_size(const std::string &path, std::uintmax_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::file_size(path, ec) == size && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool killed_by(int status, int sig) {
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// The tool's arguments, after -T's when threads is not empty.
std::vector<std::string> with_threads(const std::string &threads, std::vector<std::string> args) {
    if (!threads.empty()) args.insert(args.begin(), threads);
    return args;
}

// The runs that the failure tests repeat: one worker (the default), and four.
const std::string kThreadRuns[] = {"", "-T4"};

// The chunked layout: every 16 MiB piece is a buffer of its own.
bytes chunked_encode(const bytes &in, std::size_t e) {
    bytes out;
    for (std::size_t at = 0; at < in.size(); at += kChunk)
        out = oracle::concat(
            out, oracle::byte_encode(oracle::slice(in, at, std::min(in.size(), at + kChunk)), e));
    return out;
}

TEST_F(Cli, TooFewArgumentsExitOneAndCreateNothing) {
    write("in", {1, 2, 3});
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(run("C4"), 1);
    EXPECT_EQ(run("C4 " + path("in")), 1);
}

// A shell glob that matched several files (plait C4 *.f32 -) must not make
// the second of them the output: more than three arguments open nothing.
TEST_F(Cli, ArgumentsBeyondTheThreeExitOneAndOpenNothing) {
    for (const char *name : {"a.f32", "b.f32", "c.f32"})
        write(name, support::random_bytes(1000));
    const bytes b = read("b.f32"), c = read("c.f32");
    const std::string files = path("a.f32") + " " + path("b.f32") + " " + path("c.f32");
    for (const std::string &args :
         {"C4 " + files + " -", "C4 " + files, "X4 " + files, "C4 " + files + " " + path("new")}) {
        EXPECT_EQ(run(args + " >" + path("stdout")), 1) << args;
        EXPECT_EQ(read("b.f32"), b) << args;
        EXPECT_EQ(read("c.f32"), c) << args;
        EXPECT_FALSE(exists("new")) << args;
        EXPECT_TRUE(read("stdout").empty()) << args;
    }
}

TEST_F(Cli, UnknownModeExitsFiveAndCreatesNoOutput) {
    write("in", support::random_bytes(100));
    for (const char *mode : {"X4", "''", "4", "e4", "-C4", "' C4'"}) {
        EXPECT_EQ(run(std::string(mode) + " " + path("in") + " " + path("out")), 5) << mode;
        EXPECT_FALSE(exists("out")) << mode;
    }
}

// A directory opens, but every read fails: it is refused before the output is
// opened, as a missing input is, whether named or given as standard input.
TEST_F(Cli, InputThatCannotBeOpenedOrReadExitsTwoAndLeavesOutputAlone) {
    fs::create_directory(path("adir"));
    for (const std::string &in : {path("nope"), path("adir"), "- <" + path("adir")}) {
        write("out", {9, 9});
        EXPECT_EQ(run("C4 " + in + " " + path("out")), 2) << in;
        EXPECT_EQ(read("out"), (bytes{9, 9})) << in;
        EXPECT_EQ(run("C4 " + in + " " + path("new")), 2) << in;
        EXPECT_FALSE(exists("new")) << in;
    }
}

TEST_F(Cli, UnopenableOutputExitsThree) {
    write("in", support::random_bytes(10));
    EXPECT_EQ(run("C4 " + path("in") + " " + path("no/such/dir/out")), 3);
    EXPECT_EQ(read("in"), support::random_bytes(10));
}

// Root ignores permission bits unless it gives up CAP_DAC_OVERRIDE, which
// setpriv does for the command it runs.
std::string held_to_permissions() {
    return geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
}

TEST_F(Cli, ReadOnlyOutputExitsThreeAndTouchesNothing) {
    const bytes data = support::random_bytes(1000);
    write("in", data);
    write("locked", {7, 7, 7});
    fs::create_directory(path("ro"));
    fs::permissions(path("ro"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(path("locked"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    for (const char *out : {"ro/out", "locked"}) {
        EXPECT_EQ(shell(held_to_permissions() + exe() + " C4 " + path("in") + " " + path(out)), 3)
            << out;
        EXPECT_EQ(read("in"), data) << out;
    }
    EXPECT_FALSE(exists("ro/out"));
    EXPECT_EQ(read("locked"), (bytes{7, 7, 7}));
}

// Not registered where it cannot run: neither a sanitizer runtime nor an
// emulator starts under a small address-space limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(PLAIT_UNDER_EMULATOR)
TEST_F(Cli, FailedAllocationExitsFourWithAnEmptyOutput) {
    write("in", support::random_bytes(10));
    write("out", {1, 2, 3});
    const std::string limited = "sh -c 'ulimit -v 24000; exec \"$0\" -v C4 \"$1\" \"$2\"' '" +
                                std::string(PLAIT_EXE) + "' " + path("in") + " " + path("out") +
                                " 2>" + path("err");
    const int status = std::system(limited.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_TRUE(read("out").empty());
    EXPECT_EQ(text("err"),
              std::string("plait: cannot allocate the buffers: ") + std::strerror(ENOMEM) + "\n");
}
#endif

// A read that fails after more than a chunk: what was read is transformed and
// written, then the output file, new or truncated, goes, as after a signal;
// standard output keeps what was written.
TEST_F(Cli, ReadErrorPartWayExitsSixAndRemovesTheOutputFile) {
    const bytes data = support::random_bytes(kChunk + 100);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing" : "new");
        if (existed) write("out", support::random_bytes(kChunk * 2));
        child tool(
            {"C4", "-", path("out")}, [] {}, child::socket_input);
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(tool.feed(data));
        tool.close_input();
        const int status = tool.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 6);
        EXPECT_FALSE(exists("out"));
    }
    const std::string redirected = path("redirected"), err = path("err");
    child tool(
        {"-v", "C3", "-", "-"},
        [&] {
            dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        },
        child::socket_input);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.feed(data));
    tool.close_input();
    const int status = tool.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_EQ(read("redirected"), chunked_encode(data, 3));
    EXPECT_EQ(text("err"), std::string("plait: cannot read input '-' (standard input): ") +
                               std::strerror(ECONNRESET) + "\n");
}

// From the second chunk on, the next chunk is read and the last one written
// while one is transformed. The tests below hold what that must not change:
// the chunks, the exit codes, where the tool stops, and the removal.

// Waits until the file at path has at least `size` bytes; false after a
// generous deadline, which only guards against a hang.
bool wait_for_at_least(const std::string &path, std::uintmax_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::file_size(path, ec) >= size && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A source that gives a few bytes at a time, at odd sizes and with pauses:
// every chunk is still read until it is full, so the boundaries are those of
// the one-chunk-at-a-time layout, to a file and to standard output.
TEST_F(Cli, ShortReadsAtOddSizesKeepTheChunkBoundaries) {
    const bytes data = support::random_bytes(3 * kChunk + 5);
    const bytes expected = chunked_encode(data, 3);
    const std::size_t pieces[] = {1, 4093, 65537, 3, 1000003, 7, 16 * 4096 - 1};
    const std::string redirected = path("redirected");
    for (const std::string &out : {path("out"), std::string("-")}) {
        SCOPED_TRACE(out);
        child tool({"C3", "-", out}, [&] {
            dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        });
        ASSERT_TRUE(tool.started());
        std::size_t at = 0;
        for (std::size_t i = 0; at < data.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
            ASSERT_TRUE(tool.feed(oracle::slice(data, at, at + n)));
            at += n;
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tool.close_input();
        const int status = tool.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read(out == "-" ? "redirected" : "out"), expected);
    }
}

// A read that fails after several chunks, while the one before it is still
// being written: everything read is written, in chunks, then the tool exits
// 6; the output file goes.
TEST_F(Cli, ReadErrorAfterSeveralChunksWritesWhatWasReadAndExitsSix) {
    const bytes data = support::random_bytes(3 * kChunk + 12345);
    const std::string redirected = path("redirected");
    for (const std::string &threads : kThreadRuns)
        for (const std::string &out : {path("out"), std::string("-")}) {
            SCOPED_TRACE(::testing::Message() << threads << " " << out);
            child tool(
                with_threads(threads, {"C3", "-", out}),
                [&] {
                    dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         STDOUT_FILENO);
                },
                child::socket_input);
            ASSERT_TRUE(tool.started());
            ASSERT_TRUE(tool.feed(data));
            tool.close_input();
            const int status = tool.wait();
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 6);
            EXPECT_FALSE(exists("out"));
            if (out == "-") {
                EXPECT_EQ(read("redirected"), chunked_encode(data, 3));
            }
        }
}

// Not under the emulator, which has no ptrace.
#ifndef PLAIT_UNDER_EMULATOR
// Holds the thread tid (a child's) at the entry of its next write(2),
// where the writer holds no lock; it stays traced until PTRACE_DETACH.
bool stop_at_write(pid_t tid) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACESYSGOOD) != 0 ||
        ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
        return false;
    int status = 0;
    if (waitpid(tid, &status, __WALL) != tid) return false;
    for (;;) {
        if (!WIFSTOPPED(status)) return false;
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write)
                return true;
        }
        // A signal for the thread goes on to it; a stop of ours does not.
        const bool ours = sig == (SIGTRAP | 0x80) || status >> 16 == PTRACE_EVENT_STOP;
        if (ptrace(PTRACE_SYSCALL, tid, nullptr, ours ? 0 : sig) != 0) return false;
        if (waitpid(tid, &status, __WALL) != tid) return false;
    }
}

// A whole chunk of a regular file is mapped, not read; a file that shrinks
// under a mapped chunk that the transform has yet to read takes its pages
// away. The tool then ends as after a read error: exit 6, the chunks before
// it written, and the output file removed; with -v, one line says why. The
// writer's thread alone is stopped (ptrace): while it is on chunk w (the
// output holds w whole chunks), N workers have output buffers for chunks up
// to w + N, so a chunk mapped from w + N + 1 on is untouched when the file
// is cut inside it. The writer is held at the entry of a write, where it
// holds no lock the other stages wait for.
TEST_F(Cli, InputShrinkingUnderAMappedChunkExitsSixAndRemovesTheOutput) {
    const struct {
        std::string threads;
        std::uintmax_t workers, chunks;
    } runs[] = {{"", 1, 8}, {"-T4", 4, 12}};
    const std::string in = path("in"), redirected = path("redirected"), err = path("err");
    for (const auto &r : runs)
        for (const std::string &out : {path("out"), std::string("-")}) {
            SCOPED_TRACE(r.threads + " " + out);
            const bytes data = support::random_bytes(r.chunks * kChunk);
            const bytes expected = chunked_encode(data, 4);
            write("in", data);
            child tool(with_threads(r.threads, {"-v", "C4", in, out}), [&] {
                dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
                dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            });
            ASSERT_TRUE(tool.started());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            pid_t writer = 0;
            while (writer == 0 && std::chrono::steady_clock::now() < deadline) {
                writer = tool.thread_named("plait-write");
                if (writer == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_NE(writer, 0);
            ASSERT_TRUE(stop_at_write(writer));
            std::error_code ec;
            const std::uintmax_t whole = fs::file_size(out == "-" ? redirected : out, ec) / kChunk;
            ASSERT_FALSE(ec);
            std::uintmax_t cut = 0;
            while (cut == 0 && std::chrono::steady_clock::now() < deadline) {
                for (const std::uintmax_t chunk : tool.mapped_chunks(fs::canonical(in).string()))
                    if (chunk >= whole + r.workers + 1) cut = chunk;
                if (cut == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_NE(cut, 0u) << "no chunk mapped ahead of the transform";
            fs::resize_file(in, cut * kChunk + 1000);
            ASSERT_EQ(ptrace(PTRACE_DETACH, writer, nullptr, nullptr), 0);
            const int status = tool.wait();
            ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 6);
            EXPECT_EQ(text("err"),
                      "plait: cannot read input '" + in + "': the file shrank while it was read\n");
            if (out == "-")
                EXPECT_EQ(read("redirected"), oracle::slice(expected, 0, cut * kChunk));
            else
                EXPECT_FALSE(exists("out"));
        }
}

// Holds the tool, which waits in its `prepare` for a byte on `go`, under
// ptrace (it and every thread it starts) until one of its threads enters
// its first read(2) of descriptor fd; runs `at_read` there, then lets every
// thread go, untraced. False when tracing failed or the tool ended first.
bool at_first_read(pid_t pid, int go, int fd, const std::function<void()> &at_read) {
    constexpr long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
    int status = 0;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, options) != 0 ||
        ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 ||
        waitpid(pid, &status, __WALL) != pid || ptrace(PTRACE_SYSCALL, pid, nullptr, 0) != 0 ||
        ::write(go, "", 1) != 1)
        return false;
    std::vector<pid_t> threads{pid};
    const auto track = [&](pid_t tid) {
        if (std::find(threads.begin(), threads.end(), tid) == threads.end()) threads.push_back(tid);
    };
    // A signal for the thread goes on to it; a stop of ours does not.
    const auto passed_on = [](int stopped) {
        const int sig = WSTOPSIG(stopped);
        return sig == (SIGTRAP | 0x80) || stopped >> 16 != 0 ? 0 : sig;
    };
    pid_t reader = 0;
    while (reader == 0) {
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0 || (tid == pid && !WIFSTOPPED(status))) return false;
        if (!WIFSTOPPED(status)) {
            threads.erase(std::remove(threads.begin(), threads.end(), tid), threads.end());
            continue;
        }
        track(tid);
        if (status >> 16 == PTRACE_EVENT_CLONE) {
            unsigned long started = 0;
            ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &started);
            track(static_cast<pid_t>(started));
        }
        __ptrace_syscall_info info{};
        if (WSTOPSIG(status) == (SIGTRAP | 0x80) &&
            ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_read &&
            info.entry.args[0] == static_cast<std::uint64_t>(fd)) {
            reader = tid;
        } else if (ptrace(PTRACE_SYSCALL, tid, nullptr, passed_on(status)) != 0) {
            return false;
        }
    }
    at_read();
    // Every other thread is stopped where it is, then let go; one started
    // meanwhile is let go too.
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const pid_t tid = threads[i];
        if (tid == reader || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) continue;
        while (waitpid(tid, &status, __WALL) == tid && WIFSTOPPED(status)) {
            if (status >> 16 == PTRACE_EVENT_CLONE) {
                unsigned long started = 0;
                ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &started);
                track(static_cast<pid_t>(started));
            }
            if (ptrace(PTRACE_DETACH, tid, nullptr, passed_on(status)) == 0) break;
        }
    }
    return ptrace(PTRACE_DETACH, reader, nullptr, 0) == 0;
}

// A regular input that ends before the size it had when the tool opened it
// shrank while it was read, whether the chunk it ends in is mapped (above)
// or read: exit 6, what was read written, and the output file removed; with
// -v, one line says why. One that grows is read to its end. The file is cut
// (or grown) while the thread that reads it is held at the entry of its
// first read, after two mapped chunks for an input of more than two.
TEST_F(Cli, InputChangingSizeWhileAChunkIsReadIsReadToItsEndOrExitsSix) {
    const struct {
        const char *name;
        std::size_t size, at_read;
    } cases[] = {
        {"10 MB cut to 3 MB", 10'000'000, 3'000'000},
        {"40 MiB cut in its third chunk", 40u << 20, 2 * kChunk + 1000},
        {"40 MiB cut to its mapped chunks", 40u << 20, 2 * kChunk},
        {"10 MB grown to 20 MB", 10'000'000, 20'000'000},
    };
    const std::string in = path("in"), redirected = path("redirected"), err = path("err");
    for (const auto &c : cases) {
        const bytes data = support::random_bytes(std::max(c.size, c.at_read));
        const bytes expected = chunked_encode(oracle::slice(data, 0, c.at_read), 3);
        const bool shrinks = c.at_read < c.size;
        for (const std::string &threads : kThreadRuns)
            for (const std::string &out : {path("out"), std::string("-")}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " to " << out);
                write("in", oracle::slice(data, 0, c.size));
                int go[2];
                ASSERT_EQ(pipe(go), 0);
                child tool(with_threads(threads, {"-v", "C3", "-", out}), [&] {
                    dup2(open(in.c_str(), O_RDONLY), STDIN_FILENO);
                    dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         STDOUT_FILENO);
                    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
                    char byte = 0;
                    close(go[1]);
                    if (::read(go[0], &byte, 1) != 1) _exit(127);
                    close(go[0]);
                });
                close(go[0]);
                ASSERT_TRUE(tool.started());
                const bool held = at_first_read(tool.pid(), go[1], STDIN_FILENO, [&] {
                    if (shrinks)
                        fs::resize_file(in, c.at_read);
                    else
                        std::ofstream(in, std::ios::binary | std::ios::app)
                            .write(reinterpret_cast<const char *>(data.data() + c.size),
                                   static_cast<std::streamsize>(c.at_read - c.size));
                });
                close(go[1]);
                ASSERT_TRUE(held);
                const int status = tool.wait();
                ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), shrinks ? 6 : 0);
                EXPECT_EQ(text("err"),
                          shrinks
                              ? "plait: cannot read input '-' (standard input): the file shrank "
                                "while it was read\n"
                              : "");
                if (out == "-")
                    EXPECT_EQ(read("redirected"), expected);
                else if (shrinks)
                    EXPECT_FALSE(exists("out"));
                else
                    EXPECT_EQ(read("out"), expected);
            }
    }
}
#endif

// A pseudo-file claims a size it does not hold (sysfs: 4096 bytes), and
// keeps claiming it: its end is its end, not a file that shrank.
TEST_F(Cli, PseudoFileShorterThanItsSizeIsReadToItsEnd) {
    const std::string online = "/sys/devices/system/cpu/online";
    std::error_code ec;
    if (!fs::is_regular_file(online, ec) || fs::file_size(online, ec) <= 4) {
        GTEST_SKIP() << online << " is not a regular file that claims more than it holds here";
    }
    std::ifstream f(online, std::ios::binary);
    const bytes held(std::istreambuf_iterator<char>(f), {});
    ASSERT_LT(held.size(), fs::file_size(online));
    EXPECT_EQ(run("-v C1 " + online + " " + path("out")), 0);
    EXPECT_EQ(read("out"), held);
}

// A write that fails in the middle of a long stream while the reader waits
// on an input that has not ended: the tool stops at once, without waiting
// for more input, exits 7 and removes the output file; on standard output
// what reached the file is the correct prefix and nothing follows it.
TEST_F(Cli, WriteFailingInTheMiddleOfALongStreamStopsAtOnce) {
    const bytes data = support::random_bytes(3 * kChunk + 100);
    const std::size_t limit = 2 * kChunk + kChunk / 2;
    const std::string redirected = path("redirected");
    const bytes expected = chunked_encode(data, 4);
    for (const std::string &threads : kThreadRuns)
        for (const std::string &out : {path("out"), std::string("-")}) {
            SCOPED_TRACE(::testing::Message() << threads << " " << out);
            child tool(
                with_threads(threads, {"C4", "-", out}),
                [&] {
                    dup2(open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         STDOUT_FILENO);
                    const rlimit fsize{limit, limit};
                    setrlimit(RLIMIT_FSIZE, &fsize);
                },
                child::socket_input);
            ASSERT_TRUE(tool.started());
            // Fails once the tool is gone; the input stays open until then.
            std::thread feeder([&] { tool.feed(data); });
            const int status = tool.wait_or_give_up();
            if (status == -1) tool.signal(SIGKILL);
            feeder.join();
            ASSERT_NE(status, -1) << "still waiting for its input after a failed write";
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7);
            EXPECT_FALSE(exists("out"));
            if (out != "-") continue;
            const bytes written = read("redirected");
            ASSERT_EQ(written.size(), limit);
            EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
        }
}

// SIGINT while chunks are read, transformed and written at once, from a
// stream fed without pause, at several moments: whichever thread takes the
// signal, the tool dies by it and the output file goes.
TEST_F(Cli, SignalWhileEveryStageIsBusyRemovesTheOutput) {
    const bytes data = support::random_bytes(8 * kChunk);
    for (const std::string &threads : kThreadRuns)
        for (const std::uintmax_t chunks : {1, 2, 3})
            for (const int delay_us : {0, 700, 3000}) {
                SCOPED_TRACE(::testing::Message()
                             << threads << " " << chunks << " chunks, " << delay_us << " us");
                child tool(
                    with_threads(threads, {"c8", "-", path("out")}), [] {}, child::socket_input);
                ASSERT_TRUE(tool.started());
                std::thread feeder([&] { tool.feed(data); });
                const bool started = wait_for_at_least(path("out"), chunks * kChunk);
                std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                tool.signal(SIGINT);
                const int status = tool.wait();
                feeder.join();
                ASSERT_TRUE(started);
                EXPECT_TRUE(killed_by(status, SIGINT));
                EXPECT_FALSE(exists("out"));
            }
}

TEST_F(Cli, WriteErrorExitsSeven) {
    write("in", support::random_bytes(5000));
    EXPECT_EQ(run("C4 " + path("in") + " /dev/full"), 7);
    EXPECT_EQ(run("C4 " + path("in") + " - >/dev/full"), 7);
    EXPECT_EQ(run("C4 " + path("in") + " - >&-"), 7);
    write("in", support::random_bytes(3 * kChunk + 5000));
    EXPECT_EQ(run("-T4 C4 " + path("in") + " /dev/full"), 7);
    EXPECT_EQ(run("-T4 C4 - - <" + path("in") + " >/dev/full"), 7);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A file size limit makes a write fail part way (EFBIG, with SIGXFSZ ignored):
// in the middle of the first chunk's write, and, at exactly one chunk, only in
// the final flush of the buffered short chunk. The output file goes; on
// standard output, what reached the file is a correct prefix, and the exit
// code says the rest did not.
TEST_F(Cli, WriteFailingPartWayExitsSevenAfterACorrectPrefix) {
    const bytes data = support::random_bytes(kChunk + 4000);
    write("in", data);
    const bytes expected = chunked_encode(data, 4);
    for (const std::string threads : {"C4", "-T4 C4"})
        for (const std::size_t limit : {std::size_t{1} << 20, kChunk}) {
            for (const std::string &out : {path("out"), "- >" + path("redirected")}) {
                SCOPED_TRACE(::testing::Message() << threads << " " << limit << " " << out);
                std::string cmd = "sh -c 'trap \"\" XFSZ; exec prlimit --fsize=";
                cmd += std::to_string(limit);
                cmd += " \"$0\" ";
                cmd += threads;
                cmd += " \"$1\" \"$2\"' ";
                cmd += exe();
                cmd += " ";
                cmd += path("in");
                cmd += " ";
                cmd += out;
                EXPECT_EQ(shell(cmd), 7);
                EXPECT_EQ(read("in"), data);
            }
            EXPECT_FALSE(exists("out"));
            const bytes out = read("redirected");
            ASSERT_EQ(out.size(), limit);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << limit;
        }
}

// A terminating signal while the tool waits for more input, after it wrote a
// whole chunk that looks like a valid output: the file it created or truncated
// goes, and the tool dies by that signal, as gzip, xz and zstd do.
TEST_F(Cli, TerminatingSignalRemovesTheOutputAndEndsByTheSignal) {
    const bytes data = support::random_bytes(kChunk + 100);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << strsignal(sig) << (existed ? ", existing" : ""));
            if (existed) write("out", support::random_bytes(kChunk * 2));
            child tool({"C4", "-", path("out")});
            ASSERT_TRUE(tool.started());
            ASSERT_TRUE(tool.feed(data));
            ASSERT_TRUE(wait_for_size(path("out"), kChunk));
            tool.signal(sig);
            EXPECT_TRUE(killed_by(tool.wait(), sig));
            EXPECT_FALSE(exists("out"));
        }
}

// Only a regular file that the tool opened itself is removed: not what
// standard output is redirected to, not a FIFO. A signal ignored when the tool
// started (nohup) stays ignored, and the run completes.
TEST_F(Cli, SignalLeavesStandardOutputFifosAndIgnoredSignalsAlone) {
    const bytes data = support::random_bytes(kChunk + 100);
    {
        const std::string redirected = path("redirected");
        child tool({"C4", "-", "-"}, [&] {
            const int fd = open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
        });
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(tool.feed(data));
        ASSERT_TRUE(wait_for_size(redirected, kChunk));
        tool.signal(SIGTERM);
        EXPECT_TRUE(killed_by(tool.wait(), SIGTERM));
        EXPECT_EQ(fs::file_size(redirected), kChunk);
    }
    {
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        // Opened for reading first, so that the tool's open does not block.
        const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
        child tool({"C4", "-", path("fifo")});
        ASSERT_TRUE(tool.started());
        std::thread feeder([&] { tool.feed(data); });
        // A whole chunk through the FIFO: the tool is past its open and waits
        // for the rest of the input.
        // Until the tool has opened the FIFO, a read finds no writer and
        // returns 0: wait for it (a slow start, under an emulator, takes long).
        std::vector<uint8_t> chunk(kChunk);
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (got < kChunk && std::chrono::steady_clock::now() < deadline) {
            const ssize_t r = ::read(reader, chunk.data() + got, kChunk - got);
            if (r < 0) break;
            if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            got += static_cast<std::size_t>(r);
        }
        feeder.join();
        ASSERT_EQ(got, kChunk);
        tool.signal(SIGINT);
        EXPECT_TRUE(killed_by(tool.wait(), SIGINT));
        EXPECT_TRUE(fs::is_fifo(path("fifo")));
        close(reader);
    }
    // Not under the emulator: qemu-user still catches a signal its program
    // ignores, and the read it interrupts returns EINTR to the tool, which
    // reports a read error.
#ifndef PLAIT_UNDER_EMULATOR
    {
        child tool({"C3", "-", path("out")}, [] { std::signal(SIGHUP, SIG_IGN); });
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(tool.feed(data));
        ASSERT_TRUE(wait_for_size(path("out"), kChunk));
        tool.signal(SIGHUP);
        tool.close_input();
        const int status = tool.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read("out"), chunked_encode(data, 3));
    }
#endif
}

// The handler removes the output only while the path itself still names the
// regular file that this run opened and left as it was: never a link (the
// link stays, and so does the file written through it, as the run left it),
// nor the file of another run that wrote the same path meanwhile, nor a file
// renamed over the path.
TEST_F(Cli, SignalRemovesOnlyTheFileThisRunOpenedAndLeft) {
    const bytes data = support::random_bytes(kChunk + 100);
    const bytes small = support::random_bytes(1000);
    write("small", small);
    const std::string out = path("out"), result = path("result");
    struct scenario {
        const char *name;
        std::function<void()> before;  // the start
        std::string written;           // the file the tool writes
        std::function<void()> during;  // after the first chunk, before the signal
        std::function<void()> check;   // after the signal
    };
    bytes other_run;
    const scenario scenarios[] = {
        {"a link to a file",
         [&] {
             write("target", {1, 2, 3});
             fs::create_symlink(path("target"), out);
         },
         path("target"), [] {},
         [&] {
             EXPECT_TRUE(fs::is_symlink(out));
             EXPECT_EQ(fs::file_size(path("target")), kChunk);
         }},
        // As /dev/stdout is: the tool writes its own standard output.
        {"a link to the standard output", [&] { fs::create_symlink("/proc/self/fd/1", out); },
         result, [] {},
         [&] {
             EXPECT_TRUE(fs::is_symlink(out));
             EXPECT_EQ(fs::file_size(result), kChunk);
         }},
        {"another run writing the path", [] {}, out,
         [&] {
             ASSERT_EQ(run("C4 " + path("small") + " " + out), 0);
             other_run = read("out");
             ASSERT_EQ(other_run.size(), small.size());
         },
         [&] { EXPECT_EQ(read("out"), other_run); }},
        {"a file renamed over the path", [] {}, out,
         [&] {
             write("renamed", small);
             fs::rename(path("renamed"), out);
         },
         [&] { EXPECT_EQ(read("out"), small); }},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        fs::remove(out);
        s.before();
        child tool({"C4", "-", out}, [&] {
            dup2(open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        });
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(tool.feed(data));
        ASSERT_TRUE(wait_for_size(s.written, kChunk));
        // Only once the tool has recorded what its write left: another run
        // between that write and the record would look like its own.
        ASSERT_TRUE(tool.wait_until_idle("plait-write"));
        s.during();
        tool.signal(SIGTERM);
        EXPECT_TRUE(killed_by(tool.wait(), SIGTERM));
        s.check();
    }
}

// The open of a FIFO that has no reader blocks until one comes; a terminating
// signal ends it, and the tool, by that signal.
TEST_F(Cli, SignalEndsABlockedOpenOfAFifo) {
    write("in", support::random_bytes(100));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        child tool({"C4", path("in"), path("fifo")});
        ASSERT_TRUE(tool.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tool.waiting_in() != "wait_for_partner" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(tool.waiting_in(), "wait_for_partner");
        tool.signal(sig);
        EXPECT_TRUE(killed_by(tool.wait_or_give_up(), sig)) << "still in its open";
        EXPECT_TRUE(fs::is_fifo(path("fifo")));
    }
}

// Silent by default. With -v, every failure gets exactly one line on standard
// error: what failed, the path, and the system's reason; a success none.
TEST_F(Cli, VerboseSaysWhyItFailedInOneLine) {
    write("in", support::random_bytes(100));
    fs::create_directory(path("adir"));
    const std::string in = path("in"), out = path("out");
    const std::string usage_line = "usage: plait [-v] [-TN] MODE[SIZE] INPUT OUTPUT";
    const std::string bad_threads =
        "-T takes a number of workers, 0 (one per processor) to 256; " + usage_line;
    const std::string usage = "too few arguments; " + usage_line;
    const std::string no_such = std::string(": ") + std::strerror(ENOENT);
    const std::string is_dir = std::string(": ") + std::strerror(EISDIR);
    const std::string full = std::string(": ") + std::strerror(ENOSPC);
    const struct {
        std::string args;
        int code;
        std::string line;
    } cases[] = {
        {"", 1, usage},
        {"C4 " + in, 1, usage},
        {"C4 " + in + " " + out + " " + out, 1, "too many arguments; " + usage_line},
        {"X4 " + in + " " + out, 5, "unknown mode 'X4': it must start with C, D, c or d"},
        {"C4 " + path("nope") + " " + out, 2, "cannot open input '" + path("nope") + "'" + no_such},
        {"C4 " + path("adir") + " " + out, 2, "cannot open input '" + path("adir") + "'" + is_dir},
        {"C4 - " + out + " <" + path("adir"), 2, "cannot open input '-' (standard input)" + is_dir},
        {"C4 " + in + " " + path("no/dir/out"), 3,
         "cannot open output '" + path("no/dir/out") + "'" + no_such},
        {"C4 " + in + " /dev/full", 7, "cannot write output '/dev/full'" + full},
        {"C4 " + in + " - >/dev/full", 7, "cannot write output '-' (standard output)" + full},
        {"--help >&-", 7,
         std::string("cannot write output '-' (standard output): ") + std::strerror(EBADF)},
        {"C4 " + in + " " + in, 8, "output '" + in + "' is the input file; it would be truncated"},
        {"-T C4 " + in + " " + out, 1, bad_threads},
        {"-T257 C4 " + in + " " + out, 1, bad_threads},
        {"-T-1 C4 " + in + " " + out, 1, bad_threads},
        {"-T4x C4 " + in + " " + out, 1, bad_threads},
        {"'-T 4' C4 " + in + " " + out, 1, bad_threads},
        {"-T2 C4 " + in, 1, usage},
        {"-T2 -T2 " + in + " " + out, 5, "unknown mode '-T2': it must start with C, D, c or d"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args + " 2>" + path("err")), c.code) << c.args;
        EXPECT_EQ(text("err"), "") << c.args;
        EXPECT_EQ(run("-v " + c.args + " 2>" + path("err")), c.code) << c.args;
        EXPECT_EQ(text("err"), "plait: " + c.line + "\n") << c.args;
    }
    EXPECT_EQ(run("-v C4 " + in + " " + out + " 2>" + path("err")), 0);
    EXPECT_EQ(text("err"), "");
    // A second -v is the mode; -T may come before or after -v.
    EXPECT_EQ(run("-v -v C4 " + in + " 2>" + path("err")), 5);
    fs::remove(out);
    EXPECT_EQ(run("-T2 -v X4 " + in + " " + out + " 2>" + path("err")), 5);
    EXPECT_EQ(text("err"), "plait: unknown mode 'X4': it must start with C, D, c or d\n");
    EXPECT_FALSE(exists("out"));
    // The advisor, which says why it fails with or without -v, takes no -T.
    EXPECT_EQ(run("-T2 --advise " + in + " 2>" + path("err")), 1);
    EXPECT_EQ(text("err"), "plait: -T is for a transform, not --advise\n");
}

// A file-size limit set by whoever started the tool (ulimit -f) with SIGXFSZ
// at its default: the tool itself ignores the signal, so the write fails and
// the exit code reports it.
TEST_F(Cli, FileSizeLimitExitsSeven) {
    write("in", support::random_bytes(kChunk + 4000));
    child tool({"C4", path("in"), path("out")}, [] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(tool.started());
    const int status = tool.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// The reader of a pipe going away ends the tool by SIGPIPE, as it does cat.
TEST_F(Cli, ReaderGoingAwayEndsTheToolBySigpipe) {
    write("in", support::random_bytes(kChunk + 4000));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    child tool({"C4", path("in"), "-"}, [&] {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], STDOUT_FILENO);
    });
    close(fds[1]);
    ASSERT_TRUE(tool.started());
    EXPECT_TRUE(killed_by(tool.wait(), SIGPIPE));
}

TEST_F(Cli, OutputNamingTheInputExitsEightAndKeepsTheInput) {
    const bytes data = support::random_bytes(4096);
    write("in", data);
    fs::create_directory(path("sub"));
    fs::create_symlink(path("in"), path("link"));
    fs::create_hard_link(path("in"), path("hard"));
    for (const std::string &out :
         {path("in"), path("sub/../in"), dir_.string() + "//in", path("link"), path("hard")}) {
        EXPECT_EQ(run("C4 " + path("in") + " " + out), 8) << out;
        EXPECT_EQ(read("in"), data) << out;
    }
    EXPECT_EQ(run("C4 - " + path("in") + " <" + path("in")), 8);
    EXPECT_EQ(read("in"), data);
}

TEST_F(Cli, EmptyInputGivesAnEmptyOutput) {
    write("in", {});
    write("out", {1, 2, 3});
    EXPECT_EQ(run("D8 " + path("in") + " " + path("out")), 0);
    EXPECT_TRUE(read("out").empty());
}

TEST_F(Cli, ElementSizeForms) {
    // A whole number of 128-byte blocks: every layout of sizes 4 and 8 agrees.
    const bytes data = support::random_bytes(3 * 128 * 8);
    const bytes size4 = oracle::byte_encode(data, 4), size8 = oracle::byte_encode(data, 8);
    for (const char *mode : {"C", "C0", "C-5", "C+4", "C4", "C-99999999999"})
        EXPECT_EQ(transform(mode, data), size4) << mode;
    for (const char *mode : {"'C 8'", "C8x", "C08", "'C  +8'"})
        EXPECT_EQ(transform(mode, data), size8) << mode;
    // Beyond the 32-bit range the size saturates: one element larger than
    // any chunk, so the data passes unchanged.
    EXPECT_EQ(transform("C99999999999", data), data);
}

TEST_F(Cli, ChunksAreTransformedOnTheirOwn) {
    const bytes one_chunk = support::random_bytes(kChunk);
    EXPECT_EQ(transform("C3", one_chunk), oracle::byte_encode(one_chunk, 3));
    const bytes plus_one = support::random_bytes(kChunk + 1);
    const bytes enc = transform("C3", plus_one);
    EXPECT_EQ(enc, chunked_encode(plus_one, 3));
    EXPECT_EQ(enc.back(), plus_one.back());
    // A pipe delivers the data in small pieces; the chunks must still be 16 MiB.
    ASSERT_EQ(shell("cat " + path("in") + " | '" + PLAIT_EXE + "' C3 - " + path("piped")), 0);
    EXPECT_EQ(read("piped"), enc);
}

// Standard input that another command has already read into, off a page
// boundary: the mapped chunks start where a read would, the last one is
// read, and the descriptor is left at the end for whatever reads next.
TEST_F(Cli, InputFileFromAnOffsetGivesTheChunksAReadWould) {
    for (const std::size_t tail : {std::size_t{0}, std::size_t{5000}}) {
        SCOPED_TRACE(tail);
        const bytes data = support::random_bytes(4099 + 2 * kChunk + tail);
        write("in", data);
        const std::string cmd = "sh -c 'dd bs=4099 count=1 of=/dev/null status=none; \"$0\" C3 - " +
                                path("out") + "; cat >" + path("rest") + "' " + exe() + " <" +
                                path("in");
        ASSERT_EQ(shell(cmd), 0);
        EXPECT_EQ(read("out"), chunked_encode(oracle::slice(data, 4099, data.size()), 3));
        EXPECT_TRUE(read("rest").empty());
    }
}

// -T runs that many transform workers (-T0: one per processor): the bytes
// are those of one worker for inputs shorter than a chunk, of exactly one
// and of more chunks than the workers have output buffers, with a short
// tail, for encodes and decodes of both layouts, whether the input is mapped
// (a file) or read (a pipe), and whatever the order the workers finish in.
TEST_F(Cli, WorkersWriteTheBytesOfOneWorker) {
    const struct {
        const char *name;
        std::size_t size;
        std::vector<const char *> modes;
    } inputs[] = {
        {"shorter than a chunk", 100'003, {"C4", "D4", "c8", "d2", "C3", "D3"}},
        {"one chunk", kChunk, {"C4", "D4", "c8", "d2", "C3", "D3"}},
        {"six chunks and a tail", 6 * kChunk + 12345, {"C4", "d8", "D3"}},
    };
    for (const auto &input : inputs) {
        write("in", support::random_bytes(input.size));
        for (const char *mode : input.modes)
            for (const bool piped : {false, true}) {
                SCOPED_TRACE(::testing::Message() << input.name << ", " << mode
                                                  << (piped ? ", piped" : ", file to file"));
                const auto run_with = [&](const std::string &threads, const std::string &out) {
                    const std::string args = threads + " " + mode + " ";
                    return piped ? shell("cat " + path("in") + " | " + exe() + " " + args +
                                         "- - >" + path(out))
                                 : run(args + path("in") + " " + path(out));
                };
                ASSERT_EQ(run_with("-T1", "one"), 0);
                ASSERT_EQ(fs::file_size(path("one")), input.size);
                // Compared by cmp: reading 100 MB into the test is slow
                // under the thread sanitizer.
                for (const char *threads : {"-T0", "-T2", "-T4", "-T7"}) {
                    EXPECT_EQ(run_with(threads, "many"), 0) << threads;
                    EXPECT_EQ(shell("cmp -s " + path("one") + " " + path("many")), 0) << threads;
                }
            }
    }
}

// The default is one worker: the tool starts a reader and a writer, and no
// worker thread, as -T1; -T3 starts two workers beside the calling thread.
TEST_F(Cli, WorkerThreadsAreThoseAsked) {
    const bytes data = support::random_bytes(kChunk + 100);
    for (const auto &[threads, workers] :
         {std::pair<std::string, std::size_t>{"", 0}, {"-T1", 0}, {"-T3", 2}}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> args{"C4", "-", path("out")};
        if (!threads.empty()) args.insert(args.begin(), threads);
        child tool(args);
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(tool.feed(data));
        // The stages start once the first chunk is whole; the writer waits
        // for the next chunk then, after writing this one.
        ASSERT_TRUE(wait_for_size(path("out"), kChunk));
        ASSERT_TRUE(tool.wait_until_idle("plait-write"));
        EXPECT_NE(tool.thread_named("plait-read"), 0);
        EXPECT_EQ(tool.threads_named("plait-work"), workers);
        tool.close_input();
        const int status = tool.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(Cli, TwoChunksOfSizeThreeRoundTrip) {
    const bytes data = support::random_bytes(2 * kChunk);
    const bytes enc = transform("C3", data);
    EXPECT_EQ(enc, chunked_encode(data, 3));
    EXPECT_NE(enc, oracle::byte_encode(data, 3));
    write("enc", enc);
    EXPECT_EQ(run("D3 " + path("enc") + " " + path("dec")), 0);
    EXPECT_EQ(read("dec"), data);
}

TEST_F(Cli, PipesRoundTripEveryMode) {
    const bytes data = support::random_bytes(kChunk + 12345);
    write("in", data);
    for (const char *pair : {"C D", "c d"})
        for (const char *size : {"1", "2", "3", "4", "5", "8", "16", "33"}) {
            const std::string enc = std::string(1, pair[0]) + size;
            const std::string dec = std::string(1, pair[2]) + size;
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one command line
            const std::string cmd = enc + " - - <" + path("in") + " | '" + PLAIT_EXE + "' " + dec +
                                    " - - >" + path("out");
            ASSERT_EQ(run(cmd), 0) << cmd;
            ASSERT_EQ(read("out"), data) << cmd;
        }
}

// The tool enlarges a pipe on either side to 1 MiB (as far as
// fs.pipe-max-size allows), never shrinking one, and the bytes through it are
// those of the chunks, fed and drained at odd sizes.
TEST_F(Cli, PipesTheToolEnlargesCarryTheChunksUnchanged) {
    const bytes data = support::random_bytes(2 * kChunk + 5);
    const bytes expected = chunked_encode(data, 3);
    long max_size = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> max_size;
    const int enlarged = static_cast<int>(std::min(1L << 20, max_size));
    for (const int preset : {0, 2 << 20}) {
        SCOPED_TRACE(preset);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // Only a privileged test can set a pipe beyond fs.pipe-max-size.
        if (preset != 0 && fcntl(out[0], F_SETPIPE_SZ, preset) != preset) {
            close(out[0]);
            close(out[1]);
            continue;
        }
        child tool({"C3", "-", "-"}, [&] {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
        });
        close(out[1]);
        ASSERT_TRUE(tool.started());
        int input_size = 0;
        std::thread feeder([&] {
            for (std::size_t at = 0; at < data.size(); at += 77777)
                if (!tool.feed(oracle::slice(data, at, std::min(data.size(), at + 77777)))) break;
            input_size = tool.input_pipe_size();
            tool.close_input();
        });
        bytes got(data.size() + 1);
        std::size_t n = 0;
        for (ssize_t r; (r = ::read(out[0], got.data() + n,
                                    std::min<std::size_t>(got.size() - n, 12345))) > 0;)
            n += static_cast<std::size_t>(r);
        feeder.join();
        got.resize(n);
        const int status = tool.wait();
        EXPECT_EQ(input_size, enlarged);
        EXPECT_EQ(fcntl(out[0], F_GETPIPE_SZ), preset != 0 ? preset : enlarged);
        close(out[0]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(got, expected);
    }
}

// The tool always runs the vector kernels for sizes 2, 4 and 8: a short chunk
// gets the block layouts, and the nibble letters the nibble layout.
TEST_F(Cli, SizesTwoFourAndEightRunTheVectorKernels) {
    using kind = oracle::transform;
    for (std::size_t e : {2u, 4u, 8u})
        for (std::size_t n : {std::size_t{64}, 16 * e * 3 + e + 1, std::size_t{1000}}) {
            const bytes data = support::random_bytes(n);
            const std::string size = std::to_string(e);
            const bytes byte_enc = transform("C" + size, data);
            const bytes nibble_enc = transform("c" + size, data);
            EXPECT_EQ(byte_enc, oracle::entry_encode(kind::byte_transposition, data, e, true));
            EXPECT_EQ(nibble_enc, oracle::entry_encode(kind::nibble_transposition, data, e, true));
            if (n >= 16 * e) {
                EXPECT_NE(nibble_enc, byte_enc) << "n=" << n << " e=" << e;
            }
            write("enc", nibble_enc);
            ASSERT_EQ(run("d" + size + " " + path("enc") + " " + path("dec")), 0);
            EXPECT_EQ(read("dec"), data) << "n=" << n << " e=" << e;
        }
}

TEST_F(Cli, NewlinesAndControlBytesPassUntouched) {
    const bytes data = {'\n', '\r', '\n', 0x1a, 0, '\r', '\n', 0xff, '\n'};
    write("in", data);
    ASSERT_EQ(run("C1 - - <" + path("in") + " >" + path("out")), 0);
    EXPECT_EQ(read("out"), data);
}

TEST_F(Cli, HelpAndVersionThatCannotBeWrittenExitSeven) {
    for (const char *arg : {"--help", "-h", "--version"})
        for (const char *sink : {">/dev/full", ">&-"})
            EXPECT_EQ(run(std::string(arg) + " " + sink), 7) << arg << " " << sink;
}

TEST_F(Cli, HelpAndVersionExitZero) {
    for (const char *arg : {"--help", "-h", "--version"}) {
        EXPECT_EQ(run(std::string(arg) + " >" + path("text")), 0) << arg;
        EXPECT_FALSE(read("text").empty()) << arg;
    }
    EXPECT_EQ(run("--help >" + path("text")), 0);
    EXPECT_EQ(text("text").rfind("usage: plait [-v] [-TN] MODE[SIZE] INPUT OUTPUT\n", 0), 0u);
    EXPECT_NE(text("text").find("\n  -TN "), std::string::npos);
    EXPECT_EQ(run("-T4 --help >" + path("text2")), 0);
    EXPECT_EQ(read("text2"), read("text"));
    EXPECT_EQ(run("--version >" + path("text")), 0);
    // The version, the level this processor is detected at and its name, and
    // the kernels that really run here.
    const bytes text = read("text");
    const std::string version(text.begin(), text.end());
    const int level = cpu_level_detect();
    EXPECT_EQ(version.rfind("plait ", 0), 0u) << version;
    EXPECT_EQ(version.substr(version.find('\n') + 1),
              "processor level " + std::to_string(level) + " (" + cpu_level_name() +
                  ")\nkernel tier " + plait_kernel_tier() + "\n");
}

// PLAIT_TIER lowers the kernels the tool runs, which --version names; a
// value it refuses leaves the tier this processor runs. The bytes written
// are the same whatever the tier.
TEST_F(Cli, VersionNamesTheTierPlaitTierChose) {
    const std::string tier_line = "kernel tier ";
    struct tier_case {
        const char *value;
        std::string tier;
    };
    const tier_case cases[] = {
        {"portable", "portable"}, {"plain", plait_kernel_tier()}, {"fastest", plait_kernel_tier()}};
    write("in", support::random_bytes(3 * kChunk / 16 + 37));
    for (const tier_case &c : cases) {
        const std::string env = std::string("PLAIT_TIER=") + c.value + " ";
        ASSERT_EQ(shell(env + exe() + " --version >" + path("text")), 0) << c.value;
        const std::string version = text("text");
        EXPECT_EQ(version.substr(version.find(tier_line)), tier_line + c.tier + "\n") << c.value;
        for (const char *mode : {"C4", "c8"}) {
            ASSERT_EQ(shell(env + exe() + " " + mode + " " + path("in") + " " + path("out")), 0);
            ASSERT_EQ(run(std::string(mode) + " " + path("in") + " " + path("expected")), 0);
            EXPECT_EQ(read("out"), read("expected")) << c.value << " " << mode;
        }
    }
}

}  // namespace
