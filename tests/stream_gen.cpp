// Writes a given number of pseudo-random bytes to standard output, fast
// enough that a pipe, not the generator, limits a long-stream test:
//   plait_stream_gen BYTES
// The sequence is fixed (splitmix64 from a fixed seed, each word written
// lowest byte first), so a failure repeats and every architecture writes the
// same bytes; the first N bytes of a longer run are those of a run of N.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

uint64_t splitmix64(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

bool write_all(const uint8_t *p, std::size_t n) {
    while (n != 0) {
        const ssize_t written = write(STDOUT_FILENO, p, n);
        if (written <= 0) return false;
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    char *end = nullptr;
    uint64_t left = std::strtoull(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0') return 2;

    uint64_t state = 0x706c616974u;
    std::vector<uint8_t> buffer(1 << 20);  // 1 MiB per write
    while (left != 0) {
        for (std::size_t at = 0; at < buffer.size(); at += 8) {
            const uint64_t w = splitmix64(state);
            for (unsigned b = 0; b < 8; ++b)
                buffer[at + b] = static_cast<uint8_t>(w >> (8 * b));
        }
        const std::size_t n = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        if (!write_all(buffer.data(), n)) return 1;
        left -= n;
    }
    return 0;
}
