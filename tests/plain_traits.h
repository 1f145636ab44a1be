// Traits written in plain C++ at 1, 2 and 4 blocks per register (SSE2 holds
// one, AVX2 two, a 512-bit set four), over which the traits tests build the
// families, the tiles and the delta passes on every architecture. A new
// instruction set is its traits and one file per family; so the families
// must compile over traits that know no intrinsic, hold any of these lane
// counts, and write the reference layouts with them. One test file per
// family kind: each instantiates only its own, and they compile at once.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "block_loop.h"
#include "kernel_pairs.h"
#include "oracle.h"
#include "passes.h"
#include "support.h"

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

struct family_kernel {
    std::string name;
    unsigned size;
    plait::layout writes;
    transform_fn *encode;
    transform_fn *decode;
};

[[maybe_unused]] void PrintTo(const family_kernel &k, std::ostream *os) {
    *os << k.name;
}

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

}  // namespace
