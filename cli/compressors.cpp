#include "compressors.h"

#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <cstring>

namespace plait_cli {

namespace {

std::size_t zstd_bound(std::size_t n) {
    return ZSTD_compressBound(n);
}

std::size_t zstd_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                          int level) {
    const std::size_t written = ZSTD_compress(out, capacity, in, n, level);
    return ZSTD_isError(written) ? 0 : written;
}

// zlib's deflateBound, in size_t: zlib's own counts are 32-bit and would
// wrap for a sample over 4 GiB. The constant covers the gzip wrapper.
std::size_t gzip_bound(std::size_t n) {
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 32;
}

// A gzip member, as gzip writes (windowBits 15 + 16 asks zlib for the gzip
// wrapper), fed in pieces that fit zlib's 32-bit counts.
std::size_t gzip_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                          int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    constexpr std::size_t kStep = 1u << 30;
    std::size_t in_left = n;
    std::size_t out_left = capacity;
    z.next_in = const_cast<Bytef *>(in);
    z.next_out = out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t in_now = in_left < kStep ? in_left : kStep;
        const std::size_t out_now = out_left < kStep ? out_left : kStep;
        z.avail_in = static_cast<uInt>(in_now);
        z.avail_out = static_cast<uInt>(out_now);
        rc = deflate(&z, in_now == in_left ? Z_FINISH : Z_NO_FLUSH);
        in_left -= in_now - z.avail_in;
        out_left -= out_now - z.avail_out;
        if (rc == Z_OK && out_now == 0) rc = Z_BUF_ERROR;
    }
    deflateEnd(&z);
    return rc == Z_STREAM_END ? capacity - out_left : 0;
}

std::size_t xz_bound(std::size_t n) {
    return lzma_stream_buffer_bound(n);
}

// A .xz stream with a CRC64 check, what xz writes by default.
std::size_t xz_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                        int level) {
    std::size_t written = 0;
    const lzma_ret rc = lzma_easy_buffer_encode(static_cast<uint32_t>(level), LZMA_CHECK_CRC64,
                                                nullptr, in, n, out, &written, capacity);
    return rc == LZMA_OK ? written : 0;
}

// The lz4 command writes frames with 4 MiB blocks and a content checksum.
LZ4F_preferences_t lz4_preferences(int level) {
    LZ4F_preferences_t prefs;
    std::memset(&prefs, 0, sizeof prefs);
    prefs.frameInfo.blockSizeID = LZ4F_max4MB;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    prefs.compressionLevel = level;
    return prefs;
}

std::size_t lz4_bound(std::size_t n) {
    const LZ4F_preferences_t prefs = lz4_preferences(1);
    return LZ4F_compressFrameBound(n, &prefs);
}

std::size_t lz4_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                         int level) {
    const LZ4F_preferences_t prefs = lz4_preferences(level);
    const std::size_t written = LZ4F_compressFrame(out, capacity, in, n, &prefs);
    return LZ4F_isError(written) ? 0 : written;
}

// The levels are those each command accepts as -N; the defaults are its own.
constexpr compressor kCompressors[] = {
    {"zstd", 1, 19, 3, ".zst", zstd_bound, zstd_compress},
    {"gzip", 1, 9, 6, ".gz", gzip_bound, gzip_compress},
    {"xz", 0, 9, 6, ".xz", xz_bound, xz_compress},
    {"lz4", 1, 12, 1, ".lz4", lz4_bound, lz4_compress},
};

}  // namespace

const compressor *find_compressor(const char *name) {
    for (const compressor &c : kCompressors)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

const char *compressor_names() {
    return "zstd, gzip, xz, lz4";
}

}  // namespace plait_cli
