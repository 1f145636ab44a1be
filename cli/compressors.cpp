#include "compressors.h"

#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <cstring>

namespace plait_cli {

namespace {

// With room for the checksum.
std::size_t zstd_bound(std::size_t n) {
    return ZSTD_compressBound(n) + 4;
}

// The zstd command on a pipe: a checksum, one worker thread (its -T1
// default), and parameters for an input of unknown length, since all the
// input comes before the end of the frame is asked for. Each changes the
// bytes. A library built without threads compresses in this one, which
// differs once the input spans several of a worker's jobs.
std::size_t zstd_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                          int level) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) return 0;
    std::size_t written = 0;
    if (!ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level)) &&
        !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1))) {
        (void)ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 1);
        ZSTD_inBuffer from{in, n, 0};
        ZSTD_outBuffer to{out, capacity, 0};
        std::size_t left = ZSTD_compressStream2(cctx, &to, &from, ZSTD_e_continue);
        while (!ZSTD_isError(left)) {
            left = ZSTD_compressStream2(cctx, &to, &from, ZSTD_e_end);
            if (left == 0) {
                written = to.pos;
                break;
            }
            if (to.pos == to.size) break;  // no room: cannot happen within the bound
        }
    }
    ZSTD_freeCCtx(cctx);
    return written;
}

// zlib's deflateBound, in size_t: zlib's own counts are 32-bit and would
// wrap for a sample over 4 GiB. The constant covers the gzip wrapper.
std::size_t gzip_bound(std::size_t n) {
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 32;
}

// A gzip member, as gzip writes (windowBits 15 + 16 asks zlib for the gzip
// wrapper), fed in pieces that fit zlib's 32-bit counts. memLevel 9 gives
// zlib gzip's 32 KiB of symbols per block: with zlib's default of 8 the
// blocks end elsewhere and the sizes differ from gzip's by a few percent,
// more than the margin a setting must win by; with 9, by a few bytes in a
// hundred thousand (gzip ends some blocks early by an estimate of its own).
std::size_t gzip_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                          int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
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

// The stream xz writes in its single-threaded mode: a CRC64 check and one
// block whose header holds no sizes, as they are not known when it is
// written. From 5.6, xz cuts its input into blocks for threads unless given
// -T1, which the command therefore carries.
std::size_t xz_compress(const uint8_t *in, std::size_t n, uint8_t *out, std::size_t capacity,
                        int level) {
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&z, static_cast<uint32_t>(level), LZMA_CHECK_CRC64) != LZMA_OK) return 0;
    z.next_in = in;
    z.avail_in = n;
    z.next_out = out;
    z.avail_out = capacity;
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK)
        rc = lzma_code(&z, LZMA_FINISH);
    const std::size_t written = capacity - z.avail_out;
    lzma_end(&z);
    return rc == LZMA_STREAM_END ? written : 0;
}

// The lz4 command writes frames of independent 4 MiB blocks with a content
// checksum (the library's default links each block to the one before).
LZ4F_preferences_t lz4_preferences(int level) {
    LZ4F_preferences_t prefs;
    std::memset(&prefs, 0, sizeof prefs);
    prefs.frameInfo.blockSizeID = LZ4F_max4MB;
    prefs.frameInfo.blockMode = LZ4F_blockIndependent;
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
    {"zstd", 1, 19, 3, "", ".zst", zstd_bound, zstd_compress},
    {"gzip", 1, 9, 6, "", ".gz", gzip_bound, gzip_compress},
    {"xz", 0, 9, 6, " -T1", ".xz", xz_bound, xz_compress},
    {"lz4", 1, 12, 1, "", ".lz4", lz4_bound, lz4_compress},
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
