// The block, byte and nibble families instantiated, on every architecture,
// over traits written in plain C++. A new instruction set is its traits and
// one file per family; so the families must compile over traits that know no
// intrinsic, and write the reference layouts with them. These traits take
// other policies than the SSE2 ones (every encoder may stream, size 8's
// nibble encoder groups from 64 KiB, four blocks per nibble decoder step), so
// that paths no instruction set of this machine takes run too.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_family.h"
#include "kernel_pairs.h"
#include "nibble_family.h"
#include "oracle.h"
#include "passes.h"
#include "support.h"

namespace {

using oracle::bytes;
using plait::vec::output;

// One block per register; every operation is the SSE2 instruction of its
// name, with 16-bit lanes little-endian whatever the host's byte order.
struct plain_traits {
    using reg = std::array<uint8_t, 16>;
    // With a single 16-byte lane, load_lanes and load_lanes8 ignore their second pointer and
    // lane() ignores its index.
    static constexpr unsigned kLanes = 1;

    template <unsigned E>
    static constexpr output kEncoderOutput = output::may_stream;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 2 ? 8 : 4;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = Streaming ? 4 : 2;
    static constexpr unsigned kDecoderWide = 2;
    template <unsigned E>
    static constexpr output kNibbleEncoderOutput = output::may_stream;
    template <unsigned E>
    static constexpr unsigned kNibbleEncoderWide = 2;
    // 64u << 10 is 65536 bytes. SIZE_MAX is a threshold no buffer reaches, so sizes 2 and 4 never
    // group.
    template <unsigned E>
    static constexpr size_t kNibbleGroupedFrom = E == 8 ? 64u << 10 : SIZE_MAX;
    static constexpr unsigned kNibbleDecoderWide = 4;

    // memcpy accepts any address, which matters because the tests pass inputs at every alignment.
    static reg load(const uint8_t *p) {
        reg r;
        std::memcpy(r.data(), p, 16);
        return r;
    }
    static reg load_piece(const uint8_t *p) { return load(p); }
    static reg load_lanes(const uint8_t *lo, const uint8_t *) { return load(lo); }
    // Only 8 bytes are read, so this may be used where fewer than 16 remain; the upper half is
    // zero.
    static reg load_lanes8(const uint8_t *lo, const uint8_t *) {
        reg r{};
        std::memcpy(r.data(), lo, 8);
        return r;
    }
    static void store(uint8_t *p, reg v) { std::memcpy(p, v.data(), 16); }
    // A streaming store faults off a 16-byte boundary.
    static void stream(uint8_t *p, reg v) {
        // The plain copy in store() would accept any address, so without this abort a family that
        // streams to an unaligned address would go unnoticed.
        if (reinterpret_cast<uintptr_t>(p) % 16 != 0) std::abort();
        store(p, v);
    }
    // Gives the last R bytes of prev followed by the first 16 - R bytes of next. With R = 5, bytes
    // 0 to 4 are prev[11] to prev[15] and bytes 5 to 15 are next[0] to next[10]. This lets a run
    // of bytes be stored at shifted, aligned addresses.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        reg r;
        for (unsigned i = 0; i < 16; ++i)
            r[i] = i < R ? prev[16 - R + i] : next[i - R];
        return r;
    }
    static reg lane(reg v, unsigned) { return v; }

    // Assembled from single bytes, so the host's byte order plays no part: bytes 0x34, 0x12 read
    // as 0x1234.
    static unsigned u16(const reg &v, unsigned i) { return v[2 * i] | v[2 * i + 1] << 8; }
    // Keeps only the low 16 bits of x; each16 and mullo_16 rely on that truncation.
    static void put16(reg &v, unsigned i, unsigned x) {
        v[2 * i] = static_cast<uint8_t>(x);
        v[2 * i + 1] = static_cast<uint8_t>(x >> 8);
    }
    template <class F>
    static reg each16(reg a, reg b, F f) {
        reg r;
        for (unsigned i = 0; i < 8; ++i)
            put16(r, i, f(u16(a, i), u16(b, i)));
        return r;
    }
    // Alternates eight bytes of a with eight of b, starting at index from: 0 takes the low halves,
    // 8 the high ones. From 0 the result is a0 b0 a1 b1 up to a7 b7.
    static reg unpack8(reg a, reg b, unsigned from) {
        reg r;
        for (unsigned i = 0; i < 8; ++i) {
            r[2 * i] = a[from + i];
            r[2 * i + 1] = b[from + i];
        }
        return r;
    }
    static reg unpack64(reg a, reg b, unsigned from) {
        reg r;
        std::memcpy(r.data(), a.data() + from, 8);
        std::memcpy(r.data() + 8, b.data() + from, 8);
        return r;
    }
    static reg unpacklo8(reg a, reg b) { return unpack8(a, b, 0); }
    static reg unpackhi8(reg a, reg b) { return unpack8(a, b, 8); }
    static reg unpacklo64(reg a, reg b) { return unpack64(a, b, 0); }
    static reg unpackhi64(reg a, reg b) { return unpack64(a, b, 8); }
    // Lanes are read as signed and clamped to 0..255, a filling the low eight bytes and b the high
    // eight. 0x00AB stays 0xAB, 0x0100 becomes 255 and 0xFFFF, being -1, becomes 0, so only lanes
    // already within a byte survive unchanged.
    static reg packus16(reg a, reg b) {
        reg r;
        for (unsigned i = 0; i < 16; ++i) {
            const auto s = static_cast<int16_t>(u16(i < 8 ? a : b, i % 8));
            r[i] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
        return r;
    }
    static reg and_(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x & y; });
    }
    static reg xor_(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x ^ y; });
    }
    // The unsigned product cannot overflow 32 bits. Multiplying by a power of two gives a right
    // shift: 0x1234 times 0x1000, high half, is 0x0123, a shift by 4.
    static reg mulhi_u16(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x * y >> 16; });
    }
    // The low half of the product, cut by put16, gives the matching left shift: 0x1234 times
    // 0x0010 is 0x12340, stored as 0x2340.
    static reg mullo_16(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x * y; });
    }
    static reg set1_8(char v) {
        reg r;
        r.fill(static_cast<uint8_t>(v));
        return r;
    }
    static reg set1_16(short v) {
        reg r;
        for (unsigned i = 0; i < 8; ++i)
            put16(r, i, static_cast<uint16_t>(v));
        return r;
    }

    template <unsigned E>
    static void byte_streams(plait::passes::regs<plain_traits, E> &r) {
        // One deinterleaving pass separates the two byte positions of size 2, and size 4 needs a
        // second pass for its four. Size 8 takes the interleaving route instead.
        if constexpr (E == 8) {
            plait::passes::byte_streams_by_interleave<plain_traits>(r);
        } else {
            plait::passes::deinterleave_pass<plain_traits>(r);
            if constexpr (E == 4) plait::passes::deinterleave_pass<plain_traits>(r);
        }
    }
    template <unsigned E>
    static void byte_elements(plait::passes::regs<plain_traits, E> &r) {
        plait::passes::byte_elements<plain_traits>(r);
    }
    template <unsigned E>
    static void nibble_streams(plait::passes::regs<plain_traits, E> &r) {
        plait::passes::nibble_streams<plain_traits>(r);
    }

    using lane_reg = reg;
    // A lane is the whole register here, so the lane operations forward to the register ones,
    // including the alignment check in stream().
    static void store_lane(uint8_t *p, lane_reg v) { store(p, v); }
    static void stream_lane(uint8_t *p, lane_reg v) { stream(p, v); }
    static void store_low_half(uint8_t *p, lane_reg v) { std::memcpy(p, v.data(), 8); }
    static lane_reg lane_unpacklo64(lane_reg a, lane_reg b) { return unpacklo64(a, b); }
    static lane_reg lane_unpackhi64(lane_reg a, lane_reg b) { return unpackhi64(a, b); }
    // The streaming stores above are ordinary copies, so there is nothing to order; prefetch is
    // only a hint and may be empty without changing a byte.
    static void fence() {}
    static void prefetch(const void *) {}
};

// The last branch takes every size other than 2 and 4; this file instantiates it for 8 only.
template <unsigned E>
transform_fn *plain_kernel(bool encode) {
    if constexpr (E == 2)
        return encode ? byte_encode_2 : byte_decode_2;
    else if constexpr (E == 4)
        return encode ? byte_encode_4 : byte_decode_4;
    else
        return encode ? byte_encode_8 : byte_decode_8;
}

// These wrappers give the family templates the signature of transform_fn. The element size passed
// at run time is ignored, because E is fixed at compile time.
template <unsigned E, plait::vec::streams_of S>
void byte_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::encode<plain_traits, E, S>(in, n, out, plain_kernel<E>(true));
}
template <unsigned E, plait::vec::streams_of S>
void byte_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::decode<plain_traits, E, S>(in, n, out, plain_kernel<E>(false));
}
template <unsigned E>
void nibble_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::encode<plain_traits, E>(in, n, out, plain_kernel<E>(true));
}
template <unsigned E>
void nibble_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::decode<plain_traits, E>(in, n, out, plain_kernel<E>(false));
}

struct family_kernel {
    std::string name;
    // Must equal the E compiled into both functions, which ignore the size they are passed; the
    // references are called with this value.
    unsigned size;
    plait::layout writes;
    transform_fn *encode;
    transform_fn *decode;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const family_kernel &k, std::ostream *os) {
    *os << k.name;
}

// Adds three encode/decode pairs for one size. The block and byte pairs are the same family
// differing only in S; the nibble pair has its own. The names become test names, so they must be
// unique and hold only letters, digits and underscores.
template <unsigned E>
void add_kernels(std::vector<family_kernel> &v) {
    using plait::vec::streams_of;
    const std::string e = std::to_string(E);
    v.push_back({"block_" + e, E, plait::layout::blocked, byte_family_encode<E, streams_of::blocks>,
                 byte_family_decode<E, streams_of::blocks>});
    v.push_back({"byte_" + e, E, plait::layout::byte, byte_family_encode<E, streams_of::buffer>,
                 byte_family_decode<E, streams_of::buffer>});
    v.push_back({"nibble_" + e, E, plait::layout::nibble, nibble_family_encode<E>,
                 nibble_family_decode<E>});
}

// Defined above the instantiation in the same file, so it is filled before ValuesIn reads it.
const std::vector<family_kernel> kKernels = [] {
    std::vector<family_kernel> v;
    add_kernels<2>(v);
    add_kernels<4>(v);
    add_kernels<8>(v);
    return v;
}();

class PlainTraitsFamily : public ::testing::TestWithParam<family_kernel> {
  protected:
    // Each direction is compared with the reference for the layout the kernel claims to write. The
    // decoder runs on the raw input, so an encoder error cannot hide or cause a decoder one. A
    // failed ASSERT leaves only this function, and the caller's loop goes on to the next length.
    void check(const bytes &in, std::size_t in_align, std::size_t out_align) const {
        const family_kernel &k = GetParam();
        const std::size_t n = in.size();
        bool ok = false;
        const bytes enc = support::run_kernel(k.encode, in, k.size, in_align, out_align, &ok);
        ASSERT_TRUE(ok) << "encode wrote outside or left bytes unwritten, n=" << n;
        ASSERT_EQ(enc, support::reference_encoder(k.writes)(in, k.size)) << "encode n=" << n;
        ASSERT_EQ(support::run_kernel(k.decode, in, k.size, in_align, out_align, &ok),
                  support::reference_decoder(k.writes)(in, k.size))
            << "decode n=" << n;
        ASSERT_TRUE(ok) << "decode n=" << n;
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsFamily, ::testing::ValuesIn(kKernels),
                         [](const auto &info) { return info.param.name; });

// Every length up to seventeen blocks and two elements past them, each at
// another pair of alignments, then every output alignment of one length.
TEST_P(PlainTraitsFamily, ShortLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    // A block is 16 elements: 32, 64 or 128 bytes.
    const std::size_t block = 16 * GetParam().size;
    // n = 17 runs with input alignment 1 and output alignment 6. Any 256 consecutive lengths go
    // through all 256 pairs of alignments.
    for (std::size_t n = 0; n <= 17 * block + 2 * GetParam().size; ++n)
        check(support::random_bytes(n), n % 16, (n / 16 + 5) % 16);
    // Nine blocks, one whole element and one stray byte, so each output alignment also meets both
    // kinds of remainder; at size 4 that is 581 bytes.
    const bytes in = support::random_bytes(9 * block + GetParam().size + 1);
    for (std::size_t out_align = 0; out_align < 16; ++out_align)
        check(in, 3, out_align);
}

// Past 64 KiB size 8's nibble encoder takes its grouped steps; past 32 MiB
// with an aligned output every encoder streams, the byte layout's through
// realigned stores (its streams are an odd number of bytes apart).
TEST_P(PlainTraitsFamily, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const std::size_t block = 16 * GetParam().size;
    // At size 8 the second length is 33555337 bytes, or 4194417 elements and one byte. Stream 1
    // then starts 4194417 bytes into the output, one past a 16-byte boundary, so streaming to it
    // needs the shifted stores that join() makes possible.
    for (std::size_t n :
         {(64u << 10) + 5 * block + 3, (32u << 20) + 7 * block + GetParam().size + 1})
        check(support::random_bytes(n), 0, 0);
}

}  // namespace
