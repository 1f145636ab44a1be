// One buffer through a named-layout operation, for the format sums of the
// layouts the tool has no letter for:
//   plait_named_layout encode|decode LAYOUT SIZE INPUT OUTPUT
// LAYOUT is plait.h's number; the whole input is one buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plait.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s encode|decode LAYOUT SIZE INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    const bool decode = std::strcmp(argv[1], "decode") == 0;
    const int layout = std::atoi(argv[2]);
    const auto size = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    std::FILE *in = std::fopen(argv[4], "rb");
    if (in == nullptr) return 1;
    std::vector<unsigned char> data;
    unsigned char piece[65536];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, in)) != 0;)
        data.insert(data.end(), piece, piece + got);
    std::fclose(in);
    std::vector<unsigned char> out(data.size());
    const int rc =
        (decode ? plait_decode : plait_encode)(layout, data.data(), data.size(), out.data(), size);
    if (rc != PLAIT_OK) {
        std::fprintf(stderr, "%s\n", plait_strerror(rc));
        return 1;
    }
    std::FILE *o = std::fopen(argv[5], "wb");
    if (o == nullptr || std::fwrite(out.data(), 1, out.size(), o) != out.size()) return 1;
    return std::fclose(o) == 0 ? 0 : 1;
}
