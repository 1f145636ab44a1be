// The stream core's C interface: what each call refuses, and the output
// rules as a caller of its own loop meets them (the tool's tests cover the
// stream itself from the outside).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plait.h"
#include "plait_stream.h"

namespace {

namespace fs = std::filesystem;

class Stream : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plait-stream-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(path("in")) << "0123456789abcdef";
        in_ = open(path("in").c_str(), O_RDONLY);
        ASSERT_GE(in_, 0);
    }
    void TearDown() override {
        close(in_);
        fs::remove_all(dir_);
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::string text(const std::string &name) const {
        std::ifstream f(path(name));
        return {std::istreambuf_iterator<char>(f), {}};
    }

    fs::path dir_;
    int in_ = -1;
};

// Each refusal comes before anything is opened or written: the named file
// keeps its bytes (or does not exist), and the reason is the system's.
TEST_F(Stream, OpeningRefusesTheInputsFileADirectoryAndAMissingDirectory) {
    fs::create_directory(path("dir"));
    const int dir = open(path("dir").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    fs::create_symlink(path("in"), path("link"));
    const struct {
        const char *name;
        int input;
        std::string output;
        int rc, error;
    } cases[] = {
        {"the input's path", in_, path("in"), PLAIT_STREAM_ERROR_SAME_FILE, 0},
        {"a link to the input", in_, path("link"), PLAIT_STREAM_ERROR_SAME_FILE, 0},
        {"a directory as input", dir, path("out"), PLAIT_STREAM_ERROR_INPUT, EISDIR},
        {"a missing directory", in_, path("none/out"), PLAIT_STREAM_ERROR_OPEN, ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plait_output *out = reinterpret_cast<plait_output *>(&dir_);
        int error = 0;
        EXPECT_EQ(plait_output_open(c.output.c_str(), c.input, &out, &error), c.rc);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(text("in"), "0123456789abcdef");
    EXPECT_FALSE(fs::exists(path("out")));
    // A descriptor on the input's file, other than the input's own.
    const int again = open(path("in").c_str(), O_RDWR);
    plait_output *out = nullptr;
    EXPECT_EQ(plait_output_wrap(again, in_, &out), PLAIT_STREAM_ERROR_SAME_FILE);
    EXPECT_EQ(plait_output_wrap(dir, dir, &out), PLAIT_STREAM_ERROR_INPUT);
    EXPECT_EQ(plait_output_wrap(-1, in_, &out), PLAIT_STREAM_ERROR_ARGUMENT);
    close(again);
    close(dir);
}

TEST_F(Stream, RunRefusesBadArgumentsBeforeReadingOrWriting) {
    plait_output *out = nullptr;
    ASSERT_EQ(plait_output_open(path("out").c_str(), in_, &out, nullptr), PLAIT_STREAM_OK);
    const struct {
        const char *name;
        int layout;
        std::size_t size;
        int input;
        bool output;
    } cases[] = {
        {"unknown layout", 7, 4, in_, true},
        {"size 0", PLAIT_LAYOUT_BLOCK, 0, in_, true},
        {"no input", PLAIT_LAYOUT_BLOCK, 4, -1, true},
        {"no output", PLAIT_LAYOUT_BLOCK, 4, in_, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plait_stream_run(c.layout, 0, c.size, c.input, c.output ? out : nullptr, 1, 0,
                                   nullptr, nullptr, nullptr),
                  PLAIT_STREAM_ERROR_ARGUMENT);
    }
    EXPECT_EQ(plait_stream_run(PLAIT_LAYOUT_BLOCK, 0, 4, in_, out, PLAIT_STREAM_MAX_WORKERS + 1, 0,
                               nullptr, nullptr, nullptr),
              PLAIT_STREAM_ERROR_ARGUMENT);
    EXPECT_EQ(lseek(in_, 0, SEEK_CUR), 0);
    EXPECT_EQ(plait_output_end(out, 1, nullptr), PLAIT_STREAM_OK);
    plait_output_free(out);
    EXPECT_EQ(text("out"), "");
}

// A caller's stop ends the run; the output it made then goes, as after any
// failure, but only while the path still names the file as the run left it.
TEST_F(Stream, AStoppedRunsOutputGoesUnlessItWasReplaced) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "as left");
        lseek(in_, 0, SEEK_SET);
        plait_output *out = nullptr;
        ASSERT_EQ(plait_output_open(path("out").c_str(), in_, &out, nullptr), PLAIT_STREAM_OK);
        const auto stop = [](void *) { return 1; };
        EXPECT_EQ(
            plait_stream_run(PLAIT_LAYOUT_BLOCK, 0, 4, in_, out, 1, 0, stop, nullptr, nullptr),
            PLAIT_STREAM_STOPPED);
        if (replaced) {
            std::ofstream(path("new")) << "theirs";
            fs::rename(path("new"), path("out"));
        }
        EXPECT_EQ(plait_output_end(out, 0, nullptr), PLAIT_STREAM_OK);
        plait_output_free(out);
        EXPECT_EQ(fs::exists(path("out")), replaced);
    }
    EXPECT_EQ(text("out"), "theirs");
}

// Writes of a loop of the caller's keep the output's record of its file: the
// file they grew is still ours, and goes.
TEST_F(Stream, WritesOfTheCallersLoopKeepTheFileOurs) {
    plait_output *out = nullptr;
    ASSERT_EQ(plait_output_open(path("out").c_str(), -1, &out, nullptr), PLAIT_STREAM_OK);
    EXPECT_EQ(plait_output_write(out, "abc", 3, nullptr), PLAIT_STREAM_OK);
    EXPECT_EQ(text("out"), "abc");
    EXPECT_EQ(plait_output_end(out, 0, nullptr), PLAIT_STREAM_OK);
    EXPECT_FALSE(fs::exists(path("out")));
    int error = 0;
    EXPECT_EQ(plait_output_write(out, "abc", 3, &error), PLAIT_STREAM_ERROR_WRITE);
    EXPECT_EQ(error, ECANCELED);
    plait_output_free(out);
}

TEST_F(Stream, EveryResultHasItsOwnText) {
    const int codes[] = {PLAIT_STREAM_OK,          PLAIT_STREAM_ERROR_ARGUMENT,
                         PLAIT_STREAM_ERROR_INPUT, PLAIT_STREAM_ERROR_SAME_FILE,
                         PLAIT_STREAM_ERROR_OPEN,  PLAIT_STREAM_ERROR_MEMORY,
                         PLAIT_STREAM_ERROR_READ,  PLAIT_STREAM_ERROR_SHRANK,
                         PLAIT_STREAM_ERROR_WRITE, PLAIT_STREAM_STOPPED};
    const std::string unknown = plait_stream_strerror(1);
    for (const int a : codes) {
        EXPECT_NE(plait_stream_strerror(a), unknown) << a;
        for (const int b : codes) {
            if (a != b) {
                EXPECT_STRNE(plait_stream_strerror(a), plait_stream_strerror(b)) << a << " " << b;
            }
        }
    }
}

}  // namespace
