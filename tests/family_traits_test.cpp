// The block, byte and nibble families, the squares of the tile family and
// the delta passes instantiated, on every architecture, over traits written in plain C++, at
// 1, 2 and 4 blocks per register (SSE2 holds one, AVX2 two, a 512-bit set
// four). A new instruction set is its traits and one file per family; so the
// families must compile over traits that know no intrinsic, hold any of these
// lane counts, and write the reference layouts with them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_family.h"
#include "delta_family.h"
#include "kernel_pairs.h"
#include "nibble_family.h"
#include "oracle.h"
#include "passes.h"
#include "shuffle_family.h"
#include "support.h"
#include "tile_family.h"

// GCC 12 for s390x cannot see that the whole-element decoder's held lanes
// (tile_family.h) are written, for the groups after the first, before the
// first group reads them, and warns through the plain traits' memcpy below.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using oracle::bytes;
using plait::vec::output;

// L blocks per register, one per 16-byte lane; every operation is the SSE2
// instruction of its name on each lane (as AVX2's are), with 16-bit lanes
// little-endian whatever the host's byte order. The policies differ from
// the SSE2 and AVX2 ones so that paths no instruction set of this machine
// takes run too: every encoder may stream, size 8's nibble encoder groups
// from 64 KiB, and the steps are three loop units R (2 blocks, or L where
// more): more groups than are held, and nibble steps of a unit and a half.
template <unsigned L>
struct plain_tuning {
    static constexpr unsigned R = L > 2 ? L : 2;

    template <unsigned E>
    static constexpr output kEncoderOutput = output::may_stream;
    template <unsigned E>
    static constexpr unsigned kEncoderWide = E == 4 ? 3 * R : 4 * L;
    template <unsigned E, bool Streaming>
    static constexpr unsigned kEncoderHeld = Streaming ? 4 : 2;
    static constexpr unsigned kDecoderWide = 3 * R;
    static constexpr size_t kStreamingStreamsFrom = plait::vec::kStreamingStreamsFrom;
    template <unsigned E>
    static constexpr output kNibbleEncoderOutput = output::may_stream;
    template <unsigned E>
    static constexpr unsigned kNibbleEncoderWide = E == 4 ? 4 * R : 3 * R;
    template <unsigned E>
    static constexpr size_t kNibbleGroupedFrom = E == 8 ? 64u << 10 : SIZE_MAX;
    static constexpr unsigned kNibbleDecoderWide = 3 * R;
};

template <unsigned L>
struct plain_traits {
    using tuning = plain_tuning<L>;
    using lane_reg = std::array<uint8_t, 16>;
    using reg = std::array<lane_reg, L>;
    static constexpr unsigned kLanes = L;

    static lane_reg load16(const uint8_t *p) {
        lane_reg r;
        std::memcpy(r.data(), p, 16);
        return r;
    }
    static reg load_reg(const uint8_t *p) {
        reg r;
        for (unsigned l = 0; l < L; ++l)
            r[l] = load16(p + 16 * l);
        return r;
    }
    template <class At>
    static reg join_lanes(At at) {
        reg r;
        for (unsigned l = 0; l < L; ++l)
            r[l] = load16(at(l));
        return r;
    }
    static reg load(const uint8_t *p) { return load_reg(p); }
    static reg load_piece(const uint8_t *p) { return load_reg(p); }
    template <class At>
    static reg load_lanes(At at) {
        return join_lanes(at);
    }
    template <class At>
    static reg load_lanes8(At at) {
        reg r{};
        for (unsigned l = 0; l < L; ++l)
            std::memcpy(r[l].data(), at(l), 8);
        return r;
    }
    // r[w] lane q becomes piece L w + q of the L blocks' output (r[v] lane
    // l: block l's bytes 16v to 16v + 15).
    template <unsigned E>
    static void in_output_order(reg (&r)[E]) {
        reg t[E];
        for (unsigned p = 0; p < E * L; ++p)
            t[p / L][p % L] = r[p % E][p / E];
        for (unsigned w = 0; w < E; ++w)
            r[w] = t[w];
    }
    static void store_lane(uint8_t *p, lane_reg v) { std::memcpy(p, v.data(), 16); }
    static void store(uint8_t *p, reg v) {
        for (unsigned l = 0; l < L; ++l)
            store_lane(p + 16 * l, v[l]);
    }
    // A streaming store faults off a 16-byte boundary.
    static void stream_lane(uint8_t *p, lane_reg v) {
        if (reinterpret_cast<uintptr_t>(p) % 16 != 0) std::abort();
        store_lane(p, v);
    }
    static void stream(uint8_t *p, reg v) {
        for (unsigned l = 0; l < L; ++l)
            stream_lane(p + 16 * l, v[l]);
    }
    // The last R bytes of prev, then the first 16 L - R of next.
    template <unsigned R>
    static reg join(reg prev, reg next) {
        uint8_t both[2 * 16 * L];
        store(both, prev);
        store(both + 16 * L, next);
        return load_reg(both + 16 * L - R);
    }
    static lane_reg lane(reg v, unsigned l) { return v[l]; }

    // Each lane of a and b through f.
    template <class F>
    static reg per_lane(reg a, reg b, F f) {
        reg r;
        for (unsigned l = 0; l < L; ++l)
            r[l] = f(a[l], b[l]);
        return r;
    }
    static unsigned u16(const lane_reg &v, unsigned i) { return v[2 * i] | v[2 * i + 1] << 8; }
    static void put16(lane_reg &v, unsigned i, unsigned x) {
        v[2 * i] = static_cast<uint8_t>(x);
        v[2 * i + 1] = static_cast<uint8_t>(x >> 8);
    }
    template <class F>
    static reg each16(reg a, reg b, F f) {
        return per_lane(a, b, [&](const lane_reg &x, const lane_reg &y) {
            lane_reg r;
            for (unsigned i = 0; i < 8; ++i)
                put16(r, i, f(u16(x, i), u16(y, i)));
            return r;
        });
    }
    // Units of W bytes from the low (from 0) or high (from 8) halves, a's
    // then b's alternately.
    template <unsigned W>
    static reg unpack(reg a, reg b, unsigned from) {
        return per_lane(a, b, [&](const lane_reg &x, const lane_reg &y) {
            lane_reg r;
            for (unsigned u = 0; u < 8 / W; ++u) {
                std::memcpy(r.data() + 2 * W * u, x.data() + from + W * u, W);
                std::memcpy(r.data() + 2 * W * u + W, y.data() + from + W * u, W);
            }
            return r;
        });
    }
    static reg unpacklo8(reg a, reg b) { return unpack<1>(a, b, 0); }
    static reg unpackhi8(reg a, reg b) { return unpack<1>(a, b, 8); }
    static reg unpacklo16(reg a, reg b) { return unpack<2>(a, b, 0); }
    static reg unpackhi16(reg a, reg b) { return unpack<2>(a, b, 8); }
    static reg unpacklo32(reg a, reg b) { return unpack<4>(a, b, 0); }
    static reg unpackhi32(reg a, reg b) { return unpack<4>(a, b, 8); }
    static reg unpacklo64(reg a, reg b) { return unpack<8>(a, b, 0); }
    static reg unpackhi64(reg a, reg b) { return unpack<8>(a, b, 8); }
    static lane_reg lane_unpacklo64(lane_reg a, lane_reg b) {
        return plain_traits<1>::unpacklo64({a}, {b})[0];
    }
    static lane_reg lane_unpackhi64(lane_reg a, lane_reg b) {
        return plain_traits<1>::unpackhi64({a}, {b})[0];
    }
    template <int Order>
    static reg shuffle32(reg v) {
        return per_lane(v, v, [](const lane_reg &x, const lane_reg &) {
            lane_reg r;
            for (unsigned d = 0; d < 4; ++d)
                std::memcpy(r.data() + 4 * d, x.data() + 4 * (Order >> 2 * d & 3), 4);
            return r;
        });
    }
    template <int Mask>
    static reg blend32(reg a, reg b) {
        return per_lane(a, b, [](const lane_reg &x, const lane_reg &y) {
            lane_reg r;
            for (unsigned d = 0; d < 4; ++d)
                std::memcpy(r.data() + 4 * d, (Mask >> d & 1 ? y : x).data() + 4 * d, 4);
            return r;
        });
    }
    static reg packus16(reg a, reg b) {
        return per_lane(a, b, [](const lane_reg &x, const lane_reg &y) {
            lane_reg r;
            for (unsigned i = 0; i < 16; ++i) {
                const auto s = static_cast<int16_t>(u16(i < 8 ? x : y, i % 8));
                r[i] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
            return r;
        });
    }
    static reg and_(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x & y; });
    }
    static reg xor_(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x ^ y; });
    }
    static reg mulhi_u16(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x * y >> 16; });
    }
    static reg mullo_16(reg a, reg b) {
        return each16(a, b, [](unsigned x, unsigned y) { return x * y; });
    }
    static reg set1_8(char v) {
        reg r;
        for (lane_reg &x : r)
            x.fill(static_cast<uint8_t>(v));
        return r;
    }
    static reg set1_16(short v) {
        reg r;
        for (lane_reg &x : r)
            for (unsigned i = 0; i < 8; ++i)
                put16(x, i, static_cast<uint16_t>(v));
        return r;
    }

    template <unsigned E>
    static void byte_streams(plait::passes::regs<plain_traits, E> &r) {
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

    static void store_low_half(uint8_t *p, lane_reg v) { std::memcpy(p, v.data(), 8); }

    // The delta passes (delta_family.h).
    static reg add8(reg a, reg b) {
        return per_lane(a, b, [](lane_reg x, const lane_reg &y) {
            for (unsigned i = 0; i < 16; ++i)
                x[i] = static_cast<uint8_t>(x[i] + y[i]);
            return x;
        });
    }
    static reg sub8(reg a, reg b) {
        return per_lane(a, b, [](lane_reg x, const lane_reg &y) {
            for (unsigned i = 0; i < 16; ++i)
                x[i] = static_cast<uint8_t>(x[i] - y[i]);
            return x;
        });
    }
    static reg prefix8_lanes(reg v) {
        for (lane_reg &x : v)
            for (unsigned i = 1; i < 16; ++i)
                x[i] = static_cast<uint8_t>(x[i] + x[i - 1]);
        return v;
    }
    static reg carry8_lanes(reg v) {
        reg r;
        uint8_t before = 0;
        for (unsigned l = 0; l < L; ++l) {
            r[l].fill(before);
            before = static_cast<uint8_t>(before + v[l][15]);
        }
        return r;
    }
    static reg last8(reg v) { return set1_8(static_cast<char>(v[L - 1][15])); }
    template <unsigned G>
    static reg prefix8_groups(reg v) {
        for (lane_reg &x : v)
            for (unsigned i = 1; i < 16; ++i)
                if (i % G != 0) x[i] = static_cast<uint8_t>(x[i] + x[i - 1]);
        return v;
    }
    template <unsigned E>
    static reg spread8_lanes(reg v) {
        for (lane_reg &x : v)
            for (unsigned i = 0; i < 16; ++i)
                x[i] = x[16 - E + i % E];
        return v;
    }
    static reg sum_lanes_before(reg v) {
        reg r = set1_8(0);
        for (unsigned l = 1; l < L; ++l)
            r[l] = add8(r, v)[l - 1];
        return r;
    }
    static reg last_lane(reg v) {
        for (unsigned l = 0; l < L; ++l)
            v[l] = v[L - 1];
        return v;
    }

    static void fence() {}
    static void prefetch(const void *) {}

    // --- The shuffle family (shuffle_family.h) ---
    // Byte d of every lane takes byte source(d) of the same lane.
    template <auto source>
    static reg shuffle_lanes(reg v) {
        for (lane_reg &x : v) {
            const lane_reg was = x;
            for (unsigned d = 0; d < 16; ++d)
                x[d] = was[source(d)];
        }
        return v;
    }
    // Byte d of every lane from b where take(d), else from a.
    template <auto take>
    static reg blend_bytes(reg a, reg b) {
        return per_lane(a, b, [](lane_reg x, const lane_reg &y) {
            for (unsigned d = 0; d < 16; ++d)
                if (take(d)) x[d] = y[d];
            return x;
        });
    }
    // Lane q takes lane source(q) % L of y[source(q) / L].
    template <auto source, unsigned N>
    static reg pick_lanes(const reg (&y)[N]) {
        reg r;
        for (unsigned q = 0; q < L; ++q)
            r[q] = y[source(q) / L][source(q) % L];
        return r;
    }
};

template <unsigned E>
transform_fn *plain_kernel(bool encode) {
    if constexpr (E == 2)
        return encode ? byte_encode_2 : byte_decode_2;
    else if constexpr (E == 4)
        return encode ? byte_encode_4 : byte_decode_4;
    else
        return encode ? byte_encode_8 : byte_decode_8;
}

template <unsigned L, unsigned E, plait::vec::streams_of S>
void byte_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::encode<plain_traits<L>, E, S>(in, n, out, plain_kernel<E>(true));
}
template <unsigned L, unsigned E, plait::vec::streams_of S>
void byte_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::byte_family::decode<plain_traits<L>, E, S>(in, n, out, plain_kernel<E>(false));
}
template <unsigned L, unsigned E>
void nibble_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::encode<plain_traits<L>, E>(in, n, out, plain_kernel<E>(true));
}
template <unsigned L, unsigned E>
void nibble_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::nibble_family::decode<plain_traits<L>, E>(in, n, out, plain_kernel<E>(false));
}
// The byte layout's sizes 3 and 5 over the byte family's loops.
template <unsigned L, unsigned E>
void shuffle_family_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    using T = plait::shuffle_family::shuffle_traits<plain_traits<L>>;
    plait::byte_family::encode<T, E, plait::vec::streams_of::buffer>(in, n, out, nullptr);
}
template <unsigned L, unsigned E>
void shuffle_family_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    using T = plait::shuffle_family::shuffle_traits<plain_traits<L>>;
    plait::byte_family::decode<T, E, plait::vec::streams_of::buffer>(in, n, out, nullptr);
}
// The squares of the tile family: the size-16 encoder, and any size e.
template <unsigned L, size_t E>
void squares_encode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    plait::tile_family::encode<plain_traits<L>, E>(in, n, out, e);
}
template <unsigned L, size_t E>
void squares_decode(const uint8_t *in, size_t n, uint8_t *out, size_t e) {
    plait::tile_family::decode<plain_traits<L>, E>(in, n, out, e);
}

// The delta passes, as a buffer's one stream (the delta layouts at size 1),
// and the one-pass byte-delta kernels.
template <unsigned L>
void delta_pass(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::encode<plain_traits<L>>(in, n, out, 0);
}
template <unsigned L>
void running_sum_pass(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::running_sum<plain_traits<L>>(in, n, out, 0);
}
template <unsigned L, unsigned E>
void byte_delta_encode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::byte_delta_encode<plain_traits<L>, E>(in, n, out);
}
template <unsigned L, unsigned E>
void byte_delta_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    plait::delta::byte_delta_decode<plain_traits<L>, E>(in, n, out);
}

// Whole elements of G column groups (e = 16 G), the rest by the element loop.
template <unsigned L, unsigned G>
void whole_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    const size_t done = plait::tile_family::decode_whole<plain_traits<L>, G>(in, n, out);
    plait::generic::decode_rest(in, n, out, 16 * G, done);
}

// Size 12 as three groups of 4 streams, the rest by the element loop.
template <unsigned L>
void tiles_12_decode(const uint8_t *in, size_t n, uint8_t *out, size_t) {
    const size_t done = plait::tile_family::decode_tiles_12<plain_traits<L>>(in, n, out);
    plait::generic::decode_rest(in, n, out, 12, done);
}

struct family_kernel {
    std::string name;
    unsigned size;
    plait::layout writes;
    transform_fn *encode;
    transform_fn *decode;
};

void PrintTo(const family_kernel &k, std::ostream *os) {
    *os << k.name;
}

template <unsigned L, unsigned E>
void add_kernels(std::vector<family_kernel> &v) {
    using plait::vec::streams_of;
    const std::string e = std::to_string(E) + "_lanes" + std::to_string(L);
    v.push_back({"block_" + e, E, plait::layout::blocked,
                 byte_family_encode<L, E, streams_of::blocks>,
                 byte_family_decode<L, E, streams_of::blocks>});
    v.push_back({"byte_" + e, E, plait::layout::byte, byte_family_encode<L, E, streams_of::buffer>,
                 byte_family_decode<L, E, streams_of::buffer>});
    v.push_back({"nibble_" + e, E, plait::layout::nibble, nibble_family_encode<L, E>,
                 nibble_family_decode<L, E>});
}

// Below, at and above a column group of 16 bytes.
template <unsigned L>
void add_squares(std::vector<family_kernel> &v) {
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"squares_16" + lanes, 16, plait::layout::byte, squares_encode<L, 16>,
                 squares_decode<L, 0>});
    for (unsigned e : {5u, 12u, 17u, 32u, 33u})
        v.push_back({"squares_" + std::to_string(e) + lanes, e, plait::layout::byte,
                     squares_encode<L, 0>, squares_decode<L, 0>});
    v.push_back(
        {"whole_16" + lanes, 16, plait::layout::byte, squares_encode<L, 16>, whole_decode<L, 1>});
    v.push_back(
        {"whole_32" + lanes, 32, plait::layout::byte, squares_encode<L, 0>, whole_decode<L, 2>});
    v.push_back(
        {"tiles_12" + lanes, 12, plait::layout::byte, squares_encode<L, 0>, tiles_12_decode<L>});
}

template <unsigned L>
void add_families(std::vector<family_kernel> &v) {
    add_kernels<L, 2>(v);
    add_kernels<L, 4>(v);
    add_kernels<L, 8>(v);
    // The shuffle family: size 3 at every lane count; size 5, whose
    // instantiations cost the most to compile, where its output registers
    // draw on four registers' lanes.
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"shuffle_3" + lanes, 3, plait::layout::byte, shuffle_family_encode<L, 3>,
                 shuffle_family_decode<L, 3>});
    if constexpr (L == 4)
        v.push_back({"shuffle_5" + lanes, 5, plait::layout::byte, shuffle_family_encode<L, 5>,
                     shuffle_family_decode<L, 5>});
}

const std::vector<family_kernel> kFamilies = [] {
    std::vector<family_kernel> v;
    add_families<1>(v);
    add_families<2>(v);
    add_families<4>(v);
    return v;
}();

struct delta_kernel {
    std::string name;
    unsigned size;
    transform_fn *encode;
    transform_fn *decode;
};

void PrintTo(const delta_kernel &k, std::ostream *os) {
    *os << k.name;
}

template <unsigned L>
void add_deltas(std::vector<delta_kernel> &v) {
    const std::string lanes = "_lanes" + std::to_string(L);
    v.push_back({"passes" + lanes, 1, delta_pass<L>, running_sum_pass<L>});
    v.push_back({"byte_delta_2" + lanes, 2, byte_delta_encode<L, 2>, byte_delta_decode<L, 2>});
    v.push_back({"byte_delta_4" + lanes, 4, byte_delta_encode<L, 4>, byte_delta_decode<L, 4>});
    v.push_back({"byte_delta_8" + lanes, 8, byte_delta_encode<L, 8>, byte_delta_decode<L, 8>});
}

const std::vector<delta_kernel> kDeltas = [] {
    std::vector<delta_kernel> v;
    add_deltas<1>(v);
    add_deltas<2>(v);
    add_deltas<4>(v);
    return v;
}();

const std::vector<family_kernel> kSquares = [] {
    std::vector<family_kernel> v;
    add_squares<1>(v);
    add_squares<2>(v);
    add_squares<4>(v);
    return v;
}();

class PlainTraits : public ::testing::TestWithParam<family_kernel> {
  protected:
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

    // Every length up to `longest`, each at another pair of alignments, then
    // every pair of alignments of one length; the first fault ends the case.
    void lengths_up_to(std::size_t longest) const {
        SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
        for (std::size_t n = 0; n <= longest && !HasFatalFailure(); ++n)
            check(support::random_bytes(n), n % 16, (n / 16 + 5) % 16);
        const bytes in = support::random_bytes(longest / 2 + 1);
        for (std::size_t in_align = 0; in_align < 16 && !HasFatalFailure(); ++in_align)
            for (std::size_t out_align = 0; out_align < 16 && !HasFatalFailure(); ++out_align)
                check(in, in_align, out_align);
    }
};

class PlainTraitsFamily : public PlainTraits {};
class PlainTraitsSquares : public PlainTraits {};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsFamily, ::testing::ValuesIn(kFamilies),
                         [](const auto &info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsSquares, ::testing::ValuesIn(kSquares),
                         [](const auto &info) { return info.param.name; });

// Three steps of the widest (16 blocks at 4 lanes), three blocks and two
// elements: every tail of fewer blocks than a step or a register.
TEST_P(PlainTraitsFamily, ShortLengthsMatchTheReference) {
    lengths_up_to(51 * 16 * GetParam().size + 2 * GetParam().size);
}

// Three runs of 64 elements and one more: runs of one, two and four tiles.
TEST_P(PlainTraitsSquares, LengthsMatchTheReference) {
    lengths_up_to(193 * GetParam().size);
}

// From 16 MiB with an aligned output the whole elements' decoder streams.
TEST_P(PlainTraitsSquares, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const std::size_t e = GetParam().size;
    check(support::random_bytes((16u << 20) + 3 * 64 * e + e + 7), 0, 0);
}

// Past 64 KiB size 8's nibble encoder takes its grouped steps; past 32 MiB
// with an aligned output every encoder streams, the byte layout's through
// realigned stores (its streams are an odd number of bytes apart).
TEST_P(PlainTraitsFamily, LongLengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const std::size_t block = 16 * GetParam().size;
    for (std::size_t n :
         {(64u << 10) + 5 * block + 3, (32u << 20) + 7 * block + GetParam().size + 1})
        check(support::random_bytes(n), 0, 0);
}

class PlainTraitsDelta : public ::testing::TestWithParam<delta_kernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, PlainTraitsDelta, ::testing::ValuesIn(kDeltas),
                         [](const auto &info) { return info.param.name; });

// Every length through three steps of two registers at 4 lanes and a few
// elements, each at another pair of alignments, against the byte-delta
// reference (a single stream for the passes).
TEST_P(PlainTraitsDelta, LengthsMatchTheReference) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    const delta_kernel &k = GetParam();
    for (std::size_t n = 0; n <= 3 * 128 * k.size + 3 * k.size + 1; ++n) {
        const bytes in = support::random_bytes(n);
        bool ok = false;
        ASSERT_EQ(support::run_kernel(k.encode, in, k.size, n % 16, (n / 16 + 5) % 16, &ok),
                  oracle::byte_delta_encode(in, k.size))
            << "encode n=" << n;
        ASSERT_TRUE(ok) << "encode wrote outside or left bytes unwritten, n=" << n;
        ASSERT_EQ(support::run_kernel(k.decode, in, k.size, (n + 3) % 16, n % 16, &ok),
                  oracle::byte_delta_decode(in, k.size))
            << "decode n=" << n;
        ASSERT_TRUE(ok) << "decode wrote outside or left bytes unwritten, n=" << n;
    }
}

}  // namespace
