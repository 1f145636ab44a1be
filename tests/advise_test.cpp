// plait --advise from the outside: on data whose best setting is known by
// construction, the table ranks it first and the recommendation names it;
// arguments and bad input get the tool's exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

struct outcome {
    int code;
    std::string out;
    std::string err;
};

// (size, layout) -> compressed bytes, for one compressor's table.
using table = std::map<std::pair<int, std::string>, long>;

class Advise : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plait-advise-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    void write(const std::string &name, const bytes &data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }

    std::string slurp(const std::string &name) const {
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // Runs `plait --advise ARGS` through the shell: `before` may start a pipe
    // into it, `after` redirect its standard input.
    outcome advise(const std::string &args, const std::string &after = "",
                   const std::string &before = "") const {
        const std::string cmd = before + quote(PLAIT_EXE) + " --advise " + args + " >" +
                                quote(path("stdout")) + " 2>" + quote(path("stderr")) + " " + after;
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("stdout"), slurp("stderr")};
    }

    // Runs a line as a user pastes it into a shell, in the test's directory
    // with this build's plait first on PATH.
    outcome paste(const std::string &line) const {
        const fs::path bin = dir_ / "bin";
        if (!fs::exists(bin / "plait")) {
            fs::create_directory(bin);
            fs::create_symlink(PLAIT_EXE, bin / "plait");
        }
        const std::string cmd = "cd " + quote(dir_.string()) + " && PATH=" + quote(bin.string()) +
                                ":\"$PATH\" bash -o pipefail -c " + quote(line) + " >" +
                                quote(path("pasted.out")) + " 2>" + quote(path("pasted.err"));
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("pasted.out"),
                slurp("pasted.err")};
    }

    // A word the shell reads back as text.
    static std::string quote(const std::string &text) {
        std::string word(1, '\'');
        for (const char c : text) {
            if (c == '\'')
                word.append("'\\''");
            else
                word.push_back(c);
        }
        word.push_back('\'');
        return word;
    }

    fs::path dir_;
};

#if defined(PLAIT_ADVISE_BUILT)

// The lines of the output that start with prefix.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The rows of the first table in the output, in the order printed: the
// lines after its heading that name a layout.
std::vector<std::pair<std::pair<int, std::string>, long>> rows(const std::string &text) {
    std::vector<std::pair<std::pair<int, std::string>, long>> found;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string size;
        std::string layout;
        long count = 0;
        words >> size >> layout;
        if (size == "size") {
            if (inside) break;
            inside = true;
        } else if (inside && (layout == "none" || layout == "block" || layout == "nibble") &&
                   (words >> count)) {
            found.push_back({{size == "-" ? 0 : std::stoi(size), layout}, count});
        }
    }
    return found;
}

// Each row's ratio column against the sample's bytes over its bytes, as
// compressors print their ratio: the rows that disagree, as text.
std::string wrong_ratios(const std::string &text, double sampled) {
    std::string wrong;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string size;
        std::string layout;
        double count = 0;
        double ratio = 0;
        if ((words >> size >> layout >> count >> ratio) &&
            (layout == "none" || layout == "block" || layout == "nibble") &&
            std::fabs(ratio - sampled / count) > 0.005)
            wrong += line + "\n";
    }
    return wrong;
}

table as_table(const std::string &text) {
    table t;
    for (const auto &row : rows(text))
        t.insert(row);
    return t;
}

void put_le32(bytes &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_float(bytes &out, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    put_le32(out, v);
}

// A slow, smooth float32 rise: the high bytes barely change and the low
// mantissa bytes drift, so their nibbles split into a fixed and a moving
// stream. Nibble transposition of 4 beats byte transposition by half.
bytes float_ramp(std::size_t count, std::size_t from = 0) {
    bytes out;
    for (std::size_t i = from; i < from + count; ++i)
        put_float(out, static_cast<float>(1000.0 * std::sin(static_cast<double>(i) * 1.5e-5)));
    return out;
}

bytes random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    bytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(gen() >> 24);
    return out;
}

// {int32 id; float x; float y;}: each field alone is smooth, but at size 4
// the three share streams and at 12 each byte of each field has its own.
bytes records12(std::size_t count) {
    bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        put_le32(out, static_cast<uint32_t>(1000 + i));
        put_float(out, static_cast<float>(100.0 * std::sin(t * 0.01)));
        put_float(out, static_cast<float>(50.0 * std::cos(t * 0.013)));
    }
    return out;
}

// int16 samples: a slow high byte and a low byte drawn from eight values
// whose two nibbles are tied ((k + 1) mod 8, k). Byte transposition keeps
// each low byte one 3-bit symbol; nibble transposition splits it into two
// streams that each carry the full 3 bits, so it loses by about half.
bytes tied_int16(std::size_t count) {
    std::mt19937 gen(7);
    bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto high =
            static_cast<int>(std::lround(100.0 * std::sin(static_cast<double>(i) * 1e-3)));
        const unsigned k = gen() % 8;
        const auto v = static_cast<uint16_t>(high * 256 + static_cast<int>((k + 1) % 8 << 4 | k));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

TEST_F(Advise, KnownWinnersAreRankedFirstAndRecommended) {
    struct fixture {
        const char *name;
        bytes data;
        const char *recommended;
    };
    const fixture cases[] = {
        {"ramp.f32", float_ramp(100000), "plait c4 FILE - | zstd -3 > FILE.plait.zst"},
        {"random.bin", random_bytes(200000, 1), "zstd -3 < FILE > FILE.zst"},
        {"records.bin", records12(30000), "plait C12 FILE - | zstd -3 > FILE.plait.zst"},
        {"samples.i16", tied_int16(100000), "plait C2 FILE - | zstd -3 > FILE.plait.zst"},
    };
    for (const fixture &f : cases) {
        write(f.name, f.data);
        const outcome r = advise(path(f.name));
        ASSERT_EQ(r.code, 0) << f.name << r.err;
        EXPECT_EQ(r.err, "") << "no progress lines when standard error is a file";
        std::string want = std::string("recommended: ") + f.recommended;
        for (auto at = want.find("FILE"); at != std::string::npos; at = want.find("FILE"))
            want.replace(at, 4, path(f.name));
        EXPECT_EQ(lines_starting(r.out, "recommended:"), std::vector<std::string>{want}) << r.out;

        const auto ranked = rows(r.out);
        const table t = as_table(r.out);
        ASSERT_FALSE(ranked.empty()) << r.out;
        for (std::size_t i = 1; i < ranked.size(); ++i)
            EXPECT_LE(ranked[i - 1].second, ranked[i].second) << f.name << " row " << i;
        EXPECT_EQ(t.count({0, "none"}), 1u) << r.out;
        // The layouts by plait.h's names, as plait.advise and layout= say.
        EXPECT_EQ(
            lines_starting(r.out, "  size"),
            std::vector<std::string>{"  size  layout               bytes      ratio         ms"})
            << r.out;
        EXPECT_EQ(wrong_ratios(r.out, static_cast<double>(f.data.size())), "") << r.out;
        EXPECT_EQ(
            lines_starting(r.out, "ratio: the sample's bytes over the compressed bytes").size(), 1u)
            << r.out;
        EXPECT_EQ(lines_starting(r.out, path(f.name) + ": " + std::to_string(f.data.size()) +
                                            " bytes; measured whole"),
                  std::vector<std::string>{path(f.name) + ": " + std::to_string(f.data.size()) +
                                           " bytes; measured whole"})
            << r.out;
    }
    // The margins that make these winners: not ties decided by the order.
    const table ramp = as_table(advise(path("ramp.f32")).out);
    EXPECT_LT(ramp.at({4, "nibble"}) * 3, ramp.at({4, "block"}) * 2);
    const table records = as_table(advise(path("records.bin")).out);
    EXPECT_LT(records.at({12, "block"}) * 3, records.at({4, "block"}) * 2);
    EXPECT_LT(records.at({12, "block"}) * 3, records.at({4, "nibble"}) * 2);
    const table series = as_table(advise(path("samples.i16")).out);
    EXPECT_LT(series.at({2, "block"}) * 4, series.at({2, "nibble"}) * 3);
    const table noise = as_table(advise(path("random.bin")).out);
    for (const auto &[setting, count] : noise)
        EXPECT_GE(count, noise.at({0, "none"})) << setting.first << " " << setting.second;
}

// A transform is recommended only when it beats the compressor alone by the
// margin, 1% of its bytes: on noise with a little structure in it the best
// setting wins by a fraction of that, and the compressor alone is
// recommended; ten times the structure wins by 2% and the transform is.
TEST_F(Advise, TransformsMustBeatTheCompressorAloneByTheMargin) {
    const auto noisy = [](std::size_t floats) {
        bytes data = random_bytes(3u << 20, 9);
        const bytes ramp = float_ramp(floats);
        data.insert(data.end(), ramp.begin(), ramp.end());
        return data;
    };
    write("noise.bin", random_bytes(3u << 20, 9));
    write("faint.bin", noisy(2500));
    write("clear.bin", noisy(25000));
    struct trial {
        const char *file;
        const char *compressor;
        bool transform;
    };
    const trial cases[] = {
        {"noise.bin", "gzip -6", false}, {"faint.bin", "gzip -6", false},
        {"faint.bin", "zstd -3", false}, {"clear.bin", "gzip -6", true},
        {"clear.bin", "zstd -3", true},
    };
    for (const trial &t : cases) {
        const std::string name(t.compressor);
        const std::string codec = name.substr(0, name.find(' '));
        const outcome r = advise("--compressor " + codec + " " + path(t.file));
        ASSERT_EQ(r.code, 0) << t.file << r.err;
        EXPECT_EQ(lines_starting(r.out, "margin: ").size(), 1u) << r.out;
        const auto line = lines_starting(r.out, "recommended: ");
        ASSERT_EQ(line.size(), 1u) << r.out;
        if (t.transform) {
            EXPECT_TRUE(line[0].starts_with("recommended: plait c4 ")) << t.file << "\n" << r.out;
            continue;
        }
        std::string alone = "recommended: " + name;
        alone += " < " + path(t.file);
        alone += " > " + path(t.file) + (codec == "zstd" ? ".zst" : ".gz");
        EXPECT_EQ(line[0], alone) << r.out;
        EXPECT_EQ(lines_starting(
                      r.out, "no setting beats " + name + " alone by the 1% margin on this sample")
                      .size(),
                  1u)
            << r.out;
        // Not a tie: the best setting is smaller, by less than the margin.
        const auto ranked = rows(r.out);
        if (std::string(t.file) == "faint.bin") {
            EXPECT_LT(ranked.front().second, as_table(r.out).at({0, "none"})) << r.out;
        }
    }
}

// The length reported is the bytes read, not the size the file claims: a
// file of /sys claims 4096 bytes whatever it holds (read whole, or in pieces
// when the claim exceeds the sample), and a FIFO claims none.
TEST_F(Advise, ReportsTheBytesReadNotTheSizeClaimed) {
    const bytes ramp = float_ramp(50000);
    write("ramp.f32", ramp);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct trial {
        std::string args;
        std::string after;   // a redirection
        std::string before;  // a writer started first
        std::string shown;
        std::size_t length;
    };
    std::vector<trial> cases = {
        {quote(path("fifo")), "",
         "cat " + quote(path("ramp.f32")) + " >" + quote(path("fifo")) + " & ", path("fifo"),
         ramp.size()},
    };
    for (const char *sys :
         {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
        std::ifstream f(sys, std::ios::binary);
        const std::string held{std::istreambuf_iterator<char>(f), {}};
        std::error_code ec;
        const auto claimed = fs::file_size(sys, ec);
        if (ec || held.empty() || claimed == held.size()) continue;
        cases.push_back({sys, "", "", sys, held.size()});
        cases.push_back({std::string("--sample 1K ") + sys, "", "", sys, held.size()});
        cases.push_back({"-", std::string("<") + sys, "", "standard input", held.size()});
        break;
    }
    if (cases.size() == 1) std::printf("no file of /sys claims a size it does not hold here\n");
    for (const trial &t : cases) {
        const outcome r = advise(t.args, t.after, t.before);
        ASSERT_EQ(r.code, 0) << t.args << r.err;
        const std::string head =
            t.shown + ": " + std::to_string(t.length) + " bytes; measured whole";
        EXPECT_EQ(lines_starting(r.out, t.shown + ": "), std::vector<std::string>{head})
            << t.args << t.after << "\n"
            << r.out;
    }
}

TEST_F(Advise, EveryCompressorGivesItsOwnTableAtItsLevel) {
    write("samples.i16", tied_int16(50000));
    const outcome r = advise(
        "--compressor gzip --compressor xz --level 2 --compressor lz4 --compressor zstd --level "
        "19 " +
        path("samples.i16"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string in = path("samples.i16");
    EXPECT_EQ(lines_starting(r.out, "recommended:"),
              (std::vector<std::string>{
                  "recommended: plait C2 " + in + " - | gzip -6 > " + in + ".plait.gz",
                  "recommended: plait C2 " + in + " - | xz -2 -T1 > " + in + ".plait.xz",
                  "recommended: plait C2 " + in + " - | lz4 -1 > " + in + ".plait.lz4",
                  "recommended: plait C2 " + in + " - | zstd -19 > " + in + ".plait.zst"}))
        << r.out;
    EXPECT_EQ(lines_starting(r.out, "gzip -6 alone: ").size(), 1u) << r.out;
    EXPECT_EQ(lines_starting(r.out, "xz -2 alone: ").size(), 1u) << r.out;

    // A level before any compressor is the default compressor's.
    const outcome early = advise("--level 1 " + in);
    ASSERT_EQ(early.code, 0) << early.err;
    EXPECT_EQ(lines_starting(early.out, "zstd -1 alone: ").size(), 1u) << early.out;
    const auto line = lines_starting(early.out, "recommended:");
    ASSERT_EQ(line.size(), 1u) << early.out;
    EXPECT_TRUE(line[0].ends_with(" - | zstd -1 > " + in + ".plait.zst")) << line[0];
}

TEST_F(Advise, ExtraSizesJoinTheCandidates) {
    write("records.bin", records12(20000));
    const table plain = as_table(advise(path("records.bin")).out);
    EXPECT_EQ(plain.count({24, "block"}), 0u);
    const outcome r = advise("--size 24 --size 12 " + path("records.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    const table t = as_table(r.out);
    ASSERT_EQ(t.count({24, "block"}), 1u) << r.out;
    EXPECT_EQ(t.at({12, "block"}), plain.at({12, "block"}));
}

// A recommended command runs as pasted: it writes the file it names and
// nothing to standard output (zstd refuses to write to a terminal), and that
// file decodes back to the input. A file name the shell would split or
// expand comes back quoted, and one written with a leading "./" keeps it.
// Standard input gives the same measurements as the file it holds, and its
// command reads standard input.
TEST_F(Advise, RecommendedCommandsRunAsPasted) {
    const bytes ramp = float_ramp(50000);
    const std::string in_dir = "cd " + quote(dir_.string()) + " && ";
    for (const std::string &name : {path("it's a $ramp*.f32"), std::string("./-lead.f32")}) {
        write(name, ramp);
        const outcome r = advise(quote(name), "", in_dir);
        ASSERT_EQ(r.code, 0) << name << r.err;
        const auto line = lines_starting(r.out, "recommended: plait c4 ");
        ASSERT_EQ(line.size(), 1u) << r.out;
        const outcome run = paste(line[0].substr(std::strlen("recommended: ")));
        ASSERT_EQ(run.code, 0) << line[0] << "\n" << run.err;
        EXPECT_EQ(run.out, "") << line[0];
        const outcome back = paste("zstd -dc " + quote(name + ".plait.zst") + " | plait d4 - -");
        ASSERT_EQ(back.code, 0) << line[0] << "\n" << back.err;
        EXPECT_TRUE(back.out == std::string(ramp.begin(), ramp.end())) << line[0];
    }

    const std::string name = path("it's a $ramp*.f32");
    const outcome file = advise(quote(name));
    const outcome piped = advise("-", "", "cat " + quote(name) + " | ");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(as_table(file.out), as_table(piped.out));
    const std::string command = "plait c4 - - | zstd -3 > stdin.plait.zst";
    EXPECT_EQ(lines_starting(piped.out, "recommended:"),
              std::vector<std::string>{"recommended: " + command});
    ASSERT_EQ(paste("cat " + quote(name) + " | " + command).code, 0) << slurp("pasted.err");
    EXPECT_TRUE(paste("zstd -dc stdin.plait.zst | plait d4 - -").out ==
                std::string(ramp.begin(), ramp.end()));
}

// What the table measured is what the printed command writes: on an input
// measured whole, the file the command writes holds the bytes of the row
// recommended, so the compressor, its level and its flags are those the
// command runs (zstd's checksum, and its parameters for a pipe of unknown
// length; lz4's independent blocks, which matter past its first 4 MiB
// block; xz's stream without block sizes). gzip's deflate is not zlib's:
// the file gzip writes may differ by a few bytes in a hundred thousand.
TEST_F(Advise, PrintedCommandsWriteTheBytesMeasured) {
    write("ramp.f32", float_ramp(100000));
    write("noise.bin", random_bytes(300000, 5));
    write("long.f32", float_ramp(1300000));
    struct trial {
        std::string options;
        const char *file;
        const char *decompress;
        long slack_per_million;
    };
    const trial cases[] = {
        {"", "ramp.f32", "zstd -dc", 0},
        {"--level 1", "ramp.f32", "zstd -dc", 0},
        {"", "noise.bin", "zstd -dc", 0},
        {"--compressor xz", "ramp.f32", "xz -dc", 0},
        {"--compressor xz --level 2", "noise.bin", "xz -dc", 0},
        {"--compressor lz4", "long.f32", "lz4 -dc", 0},
        {"--compressor lz4 --level 9", "ramp.f32", "lz4 -dc", 0},
        {"--compressor gzip", "ramp.f32", "gzip -dc", 1000},
        {"--compressor gzip --level 9", "noise.bin", "gzip -dc", 1000},
    };
    for (const trial &t : cases) {
        const std::string what = t.options + " " + t.file;
        const outcome r = advise(t.options + " " + path(t.file));
        ASSERT_EQ(r.code, 0) << what << r.err;
        const auto line = lines_starting(r.out, "recommended: ");
        ASSERT_EQ(line.size(), 1u) << r.out;
        const std::string command = line[0].substr(std::strlen("recommended: "));
        const outcome run = paste(command);
        ASSERT_EQ(run.code, 0) << command << "\n" << run.err;
        EXPECT_EQ(run.out, "") << command;
        const std::string written = command.substr(command.rfind(" > ") + 3);

        // "plait c4 ..." is the row (4, nibble), "plait C4 ..." the row
        // (4, block); a compressor alone is none.
        std::pair<int, std::string> setting{0, "none"};
        std::string decode;
        if (command.starts_with("plait ")) {
            const char letter = command[6];
            setting = {std::stoi(command.substr(7)), letter == 'c' ? "nibble" : "block"};
            decode = std::string(" | plait ") + (letter == 'c' ? 'd' : 'D') +
                     std::to_string(setting.first) + " - -";
        }
        const long measured = as_table(r.out).at(setting);
        const auto bytes_written = static_cast<long>(fs::file_size(written));
        EXPECT_LE(std::labs(bytes_written - measured) * 1000000, t.slack_per_million * measured)
            << command << ": " << bytes_written << " bytes, measured " << measured;
        const outcome back = paste(std::string(t.decompress) + " " + quote(written) + decode);
        EXPECT_TRUE(back.code == 0 && back.out == slurp(t.file)) << command << back.err;
    }
}

// An int16 field that varies smoothly along its rows and down its columns,
// as an elevation grid: each byte stream's differences are small, so
// byte-delta at size 2 stores least, by far.
bytes smooth_field(int height, int width) {
    bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<int16_t>(1000.0 * std::sin(x / 37.0) +
                                                800.0 * std::cos(y / 23.0) + x * y / 50.0);
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    return out;
}

// Where a delta layout stores least, which the tool has no letter for: the
// table names it first, the settings of the bindings that write it follow,
// and the recommended command is the best setting the tool can write, its
// row in the table, runnable as pasted. zstd's own settings are measured
// after the delta layout, and named without a command.
TEST_F(Advise, DeltaWinnersNameTheBindingsAndTheToolsBest) {
    const bytes field = smooth_field(256, 512);
    write("field.i16", field);
    const outcome r = advise(path("field.i16"));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto heading = r.out.find("  size  layout");
    ASSERT_NE(heading, std::string::npos) << r.out;
    std::istringstream first(r.out.substr(r.out.find('\n', heading) + 1));
    std::string size, layout;
    first >> size >> layout;
    EXPECT_EQ(size + " " + layout, "2 byte-delta") << r.out;
    for (const char *line :
         {"best: byte-delta at size 2, which the tool cannot write; in Python:",
          "  numcodecs / zarr 2: filters=[plait.Plait(2, layout='byte-delta')]",
          "  zarr 3: plait.zarr3.Plait(size=2, layout='byte-delta') before the compressor",
          "  h5py: create_dataset(..., **plait.h5.Plait(2, layout='byte-delta'))"})
        EXPECT_EQ(lines_starting(r.out, line).size(), 1u) << line << "\n" << r.out;
    const auto line = lines_starting(r.out, "recommended: ");
    ASSERT_EQ(line.size(), 1u) << r.out;
    const std::string command = line[0].substr(std::strlen("recommended: "));
    ASSERT_TRUE(command.starts_with("plait c2 ") || command.starts_with("plait C2 ")) << command;
    const table t = as_table(r.out);
    const std::pair<int, std::string> setting{2, command[6] == 'c' ? "nibble" : "block"};
    for (const auto &[other, count] : t)
        EXPECT_LE(t.at(setting), count) << other.first << " " << other.second << "\n" << r.out;
    ASSERT_EQ(paste(command).code, 0) << command << "\n" << slurp("pasted.err");
    const std::string written = path("field.i16.plait.zst");
    EXPECT_EQ(static_cast<long>(fs::file_size(written)), t.at(setting)) << command;
    const outcome back = paste("zstd -dc " + quote(written) + " | plait " +
                               (command[6] == 'c' ? "d2" : "D2") + " - -");
    EXPECT_TRUE(back.code == 0 && back.out == slurp("field.i16")) << back.err;
    EXPECT_EQ(lines_starting(r.out, "zstd's settings after byte-delta at size 2:").size(), 1u)
        << r.out;
}

// The sample reaches the whole input: a file or stream of noise whose second
// half holds the ramp is advised by what the second half needs, from pieces
// spread over both halves. Each piece holds whole elements of every size.
TEST_F(Advise, SampleIsSpreadOverTheWholeInput) {
    constexpr std::size_t kHalf = 20u << 20;
    bytes data = random_bytes(kHalf, 3);
    const bytes ramp = float_ramp(kHalf / 4);
    data.insert(data.end(), ramp.begin(), ramp.end());
    write("mixed", data);
    const std::string total = std::to_string(data.size());
    for (const std::string &source : {std::string("file"), std::string("stream")}) {
        const outcome r = source == "file"
                              ? advise("--sample 12M " + path("mixed"))
                              : advise("--sample 12M -", "", "cat " + quote(path("mixed")) + " | ");
        ASSERT_EQ(r.code, 0) << source << r.err;
        const auto head = lines_starting(r.out, source == "file" ? path("mixed") : "standard");
        ASSERT_EQ(head.size(), 1u) << r.out;
        EXPECT_NE(head[0].find(": " + total + " bytes; sample: "), std::string::npos) << head[0];
        EXPECT_NE(head[0].find(" evenly spaced pieces"), std::string::npos) << head[0];
        const std::string command = source == "file"
                                        ? path("mixed") + " - | zstd -3 > " + path("mixed")
                                        : std::string("- - | zstd -3 > stdin");
        EXPECT_EQ(lines_starting(r.out, "recommended:"),
                  std::vector<std::string>{"recommended: plait c4 " + command + ".plait.zst"})
            << source << "\n"
            << r.out;
        // Half the sample is the ramp's, not a piece or two of it.
        const table t = as_table(r.out);
        EXPECT_LT(t.at({4, "nibble"}) * 10, t.at({0, "none"}) * 7) << source;
    }
    // With a size that leaves no common multiple inside a piece, pieces
    // start mid-element but still spread over the input.
    const outcome odd = advise("--sample 12M --size 17 " + path("mixed"));
    ASSERT_EQ(odd.code, 0) << odd.err;
    EXPECT_EQ(lines_starting(odd.out, "recommended:"),
              std::vector<std::string>{"recommended: plait c4 " + path("mixed") +
                                       " - | zstd -3 > " + path("mixed") + ".plait.zst"});
    EXPECT_NE(odd.out.find(" in 8 evenly spaced pieces, not all on element boundaries"),
              std::string::npos)
        << odd.out;
}

// Neither a file nor a stream is held whole: under an address-space limit far
// below the input's length, the default sample still fits, and asking for
// the whole stream is the tool's out-of-memory exit.
TEST_F(Advise, MemoryStaysAtTheSampleWhateverTheInput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer runtime cannot start under a small address-space limit";
#endif
    const std::string sparse = quote(path("sparse"));
    ASSERT_EQ(std::system(("truncate -s 1G " + sparse).c_str()), 0);
    // 300 MB of address space: far below the input, several times the sample.
    const std::string limit = "ulimit -v 300000; ";
    EXPECT_EQ(advise(sparse, "", limit).code, 0) << slurp("stderr");
    EXPECT_EQ(advise("-", "", limit + "cat " + sparse + " | ").code, 0) << slurp("stderr");
    const outcome whole = advise("--sample 0 -", "", limit + "cat " + sparse + " | ");
    EXPECT_EQ(whole.code, 4);
    EXPECT_NE(whole.err.find("cannot allocate"), std::string::npos) << whole.err;
}

TEST_F(Advise, BadInputGetsTheToolsExitCodesAndSaysWhy) {
    fs::create_directory(path("adir"));
    write("empty", {});
    struct bad {
        std::string args;
        std::string redirect;
        int code;
        std::string message;
    };
    const bad cases[] = {
        {path("nope"), "", 2, "cannot open " + path("nope")},
        {path("adir"), "", 2, path("adir") + " is a directory"},
        {"-", std::string("<") + quote(path("adir")), 2, "standard input is a directory"},
        {path("empty"), "", 2, path("empty") + " is empty"},
        {"-", "</dev/null", 2, "standard input is empty"},
        // A file of /proc reports size 0; read, this one fails at offset 0.
        {"/proc/self/mem", "", 6, "reading /proc/self/mem failed"},
    };
    for (const bad &b : cases) {
        const outcome r = advise(b.args, b.redirect);
        EXPECT_EQ(r.code, b.code) << b.args << b.redirect;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << b.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << b.args;
    }
    // Its size of 0 does not make such a file empty.
    const outcome status = advise("/proc/self/status");
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_EQ(lines_starting(status.out, "recommended:").size(), 1u) << status.out;
}

TEST_F(Advise, BadArgumentsExitOneNamingTheirFault) {
    write("in", float_ramp(1000));
    const std::string in = path("in");
    const std::pair<std::string, std::string> cases[] = {
        {"", "no FILE given"},
        {in + " " + in, "more than one FILE: '" + in + "'"},
        {"--frobnicate " + in, "unknown option '--frobnicate'"},
        {"-x " + in, "unknown option '-x'"},
        {in + " --size", "missing value after '--size'"},
        {"--size 0 " + in, "--size takes an element size from 1 to 1048576: '0'"},
        {"--size 12x " + in, "'12x'"},
        {"--size ' 4' " + in, "' 4'"},
        {"--size +4 " + in, "'+4'"},
        {"--size 1048577 " + in, "'1048577'"},
        {"--size 99999999999999999999 " + in, "'99999999999999999999'"},
        {"--sample -1 " + in, "--sample takes a byte count"},
        {"--sample 8X " + in, "'8X'"},
        {"--sample M " + in, "'M'"},
        {"--compressor bzip2 " + in, "unknown compressor (zstd, gzip, xz, lz4): 'bzip2'"},
        {"--level 20 " + in, "--level for zstd takes 1 to 19: '20'"},
        {"--compressor gzip --level 0 " + in, "--level for gzip takes 1 to 9: '0'"},
        {"--compressor xz --level 10 " + in, "--level for xz takes 0 to 9: '10'"},
        {"--compressor lz4 --level 13 " + in, "--level for lz4 takes 1 to 12: '13'"},
        {"--level -3 " + in, "'-3'"},
    };
    for (const auto &[args, message] : cases) {
        const outcome r = advise(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: plait --advise"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    // The accepted forms of the same options.
    for (const char *good : {"--sample 64K", "--sample 1M", "--sample 0", "--size 1048576",
                             "--compressor xz --level 0", "--compressor lz4 --level 12"}) {
        const outcome r = advise(std::string(good) + " " + in);
        EXPECT_EQ(r.code, 0) << good << ": " << r.err;
    }
}

#else

TEST_F(Advise, BuildWithoutTheLibrariesSaysWhatItLacks) {
    write("in", bytes(100, 1));
    const outcome r = advise(path("in"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("built without the advisor"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

#endif

}  // namespace
