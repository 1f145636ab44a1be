// The NEON traits the kernel families are instantiated with (block_loop.h,
// byte_family.h, nibble_family.h, passes.h) and the squares of
// tile_family.h: one block of 16 elements per 128-bit register.
//
// Advanced SIMD is part of every AArch64 processor, so these units need no
// option of their own and no processor check. Its permutes do in one
// instruction what SSE2 builds from several: ZIP1/ZIP2 are the unpacks,
// UZP1/UZP2 a whole deinterleave pass, SLI/SRI a nibble exchange.
//
// Included only by *_neon.cpp translation units (aarch64 only).
#ifndef PLAIT_KERNELS_TRANSPOSE_NEON_H
#define PLAIT_KERNELS_TRANSPOSE_NEON_H

#include <arm_neon.h>

#include <array>
#include <cstdint>

#include "block_loop.h"
#include "passes.h"
#include "tuning_sse2.h"

namespace plait::vec {

// The tier's tuning policy, kept apart from its operations. Nothing here
// was measured on an ARM processor (none is at hand): the values are
// SSE2's, but nothing streams, as AArch64 has no non-temporal store of one
// register (STNP stores pairs) to try it with. kStreamingStreamsFrom is
// never reached: stream() stores through the cache.
struct neon_tuning : sse2_tuning {
    template <unsigned E>
    static constexpr output kEncoderOutput = output::cached;
};

struct neon_traits {
    using tuning = neon_tuning;
    using reg = uint8x16_t;
    static constexpr unsigned kLanes = 1;

    static uint16x8_t u16(reg v) { return vreinterpretq_u16_u8(v); }
    static uint32x4_t u32(reg v) { return vreinterpretq_u32_u8(v); }
    static uint64x2_t u64(reg v) { return vreinterpretq_u64_u8(v); }

    // Loads and stores. The 8-byte load clears the upper half, as SSE2's
    // does; the families read only the lower one.
    static reg load8(const uint8_t *p) { return vcombine_u8(vld1_u8(p), vdup_n_u8(0)); }
    static reg load16(const uint8_t *p) { return vld1q_u8(p); }
    static void store(uint8_t *p, reg v) { vst1q_u8(p, v); }
    static reg lane(reg v, unsigned) { return v; }
    // A cached store: the tuning never asks for streaming, but the decoders'
    // long calls still take the streaming branch of block_loop.h.
    static void stream(uint8_t *p, reg v) { store(p, v); }
    // The last R bytes of prev, then the first 16 - R of next (0 < R < 16).
    template <unsigned R>
    static reg join(reg prev, reg next) {
        return vextq_u8(prev, next, 16 - R);
    }

    static reg load_reg(const uint8_t *p) { return load16(p); }
    template <class At>
    static reg join_lanes(At at) {
        return load16(at(0));
    }

    static reg load(const uint8_t *p) { return load16(p); }
    static reg load_piece(const uint8_t *p) { return load16(p); }
    template <class At>
    static reg load_lanes(At at) {
        return load(at(0));
    }
    template <class At>
    static reg load_lanes8(At at) {
        return load8(at(0));
    }

    // What the passes are made of. The 16-bit operations read each register
    // as eight little-endian 16-bit lanes, as SSE2's do.
    static reg unpacklo8(reg a, reg b) { return vzip1q_u8(a, b); }
    static reg unpackhi8(reg a, reg b) { return vzip2q_u8(a, b); }
    static reg unpacklo64(reg a, reg b) { return vreinterpretq_u8_u64(vzip1q_u64(u64(a), u64(b))); }
    static reg unpackhi64(reg a, reg b) { return vreinterpretq_u8_u64(vzip2q_u64(u64(a), u64(b))); }
    static reg packus16(reg a, reg b) {
        const int16x8_t sa = vreinterpretq_s16_u8(a), sb = vreinterpretq_s16_u8(b);
        return vqmovun_high_s16(vqmovun_s16(sa), sb);
    }
    static reg and_(reg a, reg b) { return vandq_u8(a, b); }
    static reg xor_(reg a, reg b) { return veorq_u8(a, b); }
    // The high halves of the 32-bit products.
    static reg mulhi_u16(reg a, reg b) {
        const uint32x4_t lo = vmull_u16(vget_low_u16(u16(a)), vget_low_u16(u16(b)));
        const uint32x4_t hi = vmull_high_u16(u16(a), u16(b));
        return vreinterpretq_u8_u16(
            vuzp2q_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi)));
    }
    static reg mullo_16(reg a, reg b) { return vreinterpretq_u8_u16(vmulq_u16(u16(a), u16(b))); }
    static reg set1_8(char v) { return vdupq_n_u8(static_cast<uint8_t>(v)); }
    static reg set1_16(short v) {
        return vreinterpretq_u8_u16(vdupq_n_u16(static_cast<uint16_t>(v)));
    }

    // One deinterleave pass (passes.h) in E instructions: UZP1 takes the even
    // bytes of a register pair, UZP2 the odd ones.
    template <unsigned E>
    static void unzip_pass(passes::regs<neon_traits, E> &r) {
        passes::regs<neon_traits, E> t;
        for (unsigned i = 0; i < E / 2; ++i) {
            t[i] = vuzp1q_u8(r[2 * i], r[2 * i + 1]);
            t[i + E / 2] = vuzp2q_u8(r[2 * i], r[2 * i + 1]);
        }
        for (unsigned i = 0; i < E; ++i)
            r[i] = t[i];
    }

    // Block as loaded to its byte streams: log2 E deinterleave passes, which
    // here cost no more than interleave passes, so size 8 takes three of
    // them instead of four interleave passes.
    template <unsigned E>
    static void byte_streams(passes::regs<neon_traits, E> &r) {
        static_assert(E == 2 || E == 4 || E == 8);
        unzip_pass<E>(r);
        if constexpr (E >= 4) unzip_pass<E>(r);
        if constexpr (E >= 8) unzip_pass<E>(r);
    }
    template <unsigned E>
    static void byte_elements(passes::regs<neon_traits, E> &r) {
        passes::byte_elements<neon_traits>(r);
    }
    // passes::nibble_streams with its exchange in two instructions a pair:
    // SLI puts register i + E/2's low nibbles above register i's, SRI
    // register i's high nibbles below i + E/2's. Three interleave passes
    // rotate a byte's number (passes.h) as log2 E + 1 deinterleave passes
    // do, which for size 2 is one pass fewer.
    template <unsigned E>
    static void nibble_streams(passes::regs<neon_traits, E> &r) {
        if constexpr (E == 2) {
            unzip_pass<E>(r);
            unzip_pass<E>(r);
        } else {
            passes::interleave_pass<neon_traits>(r);
            passes::interleave_pass<neon_traits>(r);
            passes::interleave_pass<neon_traits>(r);
        }
        for (unsigned i = 0; i < E / 2; ++i) {
            const reg a = r[i], b = r[i + E / 2];
            r[i] = vsliq_n_u8(a, b, 4);
            r[i + E / 2] = vsriq_n_u8(b, a, 4);
        }
    }

    // The rounds of the squares (tile_family.h).
    static reg unpacklo16(reg a, reg b) { return vreinterpretq_u8_u16(vzip1q_u16(u16(a), u16(b))); }
    static reg unpackhi16(reg a, reg b) { return vreinterpretq_u8_u16(vzip2q_u16(u16(a), u16(b))); }
    static reg unpacklo32(reg a, reg b) { return vreinterpretq_u8_u32(vzip1q_u32(u32(a), u32(b))); }
    static reg unpackhi32(reg a, reg b) { return vreinterpretq_u8_u32(vzip2q_u32(u32(a), u32(b))); }

    // One block's 16 bytes; a register is one lane here.
    using lane_reg = uint8x16_t;
    [[gnu::always_inline]] static void store_lane(uint8_t *p, lane_reg v) { store(p, v); }
    [[gnu::always_inline]] static void stream_lane(uint8_t *p, lane_reg v) { stream(p, v); }
    [[gnu::always_inline]] static void store_low_half(uint8_t *p, lane_reg v) {
        vst1_u8(p, vget_low_u8(v));
    }
    [[gnu::always_inline]] static lane_reg lane_unpacklo64(lane_reg a, lane_reg b) {
        return unpacklo64(a, b);
    }
    [[gnu::always_inline]] static lane_reg lane_unpackhi64(lane_reg a, lane_reg b) {
        return unpackhi64(a, b);
    }

    // The delta passes (delta_family.h).
    static reg sub8(reg a, reg b) { return vsubq_u8(a, b); }
    static reg add8(reg a, reg b) { return vaddq_u8(a, b); }
    template <unsigned S>
    static reg shift8_lanes(reg x) {
        return vextq_u8(vdupq_n_u8(0), x, 16 - S);
    }
    static reg prefix8_lanes(reg x) {
        x = vaddq_u8(x, shift8_lanes<1>(x));
        x = vaddq_u8(x, shift8_lanes<2>(x));
        x = vaddq_u8(x, shift8_lanes<4>(x));
        return vaddq_u8(x, shift8_lanes<8>(x));
    }
    static reg last8(reg x) { return vdupq_laneq_u8(x, 15); }
    template <unsigned G>
    static reg prefix8_groups(reg x) {
        if constexpr (G == 2) x = vaddq_u8(x, vreinterpretq_u8_u16(vshlq_n_u16(u16(x), 8)));
        if constexpr (G == 4) {
            x = vaddq_u8(x, vreinterpretq_u8_u32(vshlq_n_u32(u32(x), 8)));
            x = vaddq_u8(x, vreinterpretq_u8_u32(vshlq_n_u32(u32(x), 16)));
        }
        if constexpr (G == 8) {
            x = vaddq_u8(x, vreinterpretq_u8_u64(vshlq_n_u64(u64(x), 8)));
            x = vaddq_u8(x, vreinterpretq_u8_u64(vshlq_n_u64(u64(x), 16)));
            x = vaddq_u8(x, vreinterpretq_u8_u64(vshlq_n_u64(u64(x), 32)));
        }
        return x;
    }
    template <unsigned E>
    static reg spread8_lanes(reg x) {
        if constexpr (E == 8) return vreinterpretq_u8_u64(vdupq_laneq_u64(u64(x), 1));
        if constexpr (E == 4) return vreinterpretq_u8_u32(vdupq_laneq_u32(u32(x), 3));
        if constexpr (E == 2) return vreinterpretq_u8_u16(vdupq_laneq_u16(u16(x), 7));
    }

    // Nothing to order: stream() stores through the cache.
    [[gnu::always_inline]] static void fence() {}
    [[gnu::always_inline]] static void prefetch(const void *p) { __builtin_prefetch(p); }

    // --- The byte layout's sizes 3 and 5 (shuffle_family.h) ---
    // Byte d takes byte source(d): a table lookup.
    template <auto source>
    static reg shuffle_lanes(reg v) {
        static constexpr auto order = [] {
            std::array<uint8_t, 16> o{};
            for (unsigned d = 0; d < 16; ++d)
                o[d] = static_cast<uint8_t>(source(d));
            return o;
        }();
        return vqtbl1q_u8(v, vld1q_u8(order.data()));
    }
    // Byte d from b where take(d), else from a.
    template <auto take>
    static reg blend_bytes(reg a, reg b) {
        static constexpr auto mask = [] {
            std::array<uint8_t, 16> m{};
            for (unsigned d = 0; d < 16; ++d)
                m[d] = take(d) ? 0xff : 0;
            return m;
        }();
        return vbslq_u8(vld1q_u8(mask.data()), b, a);
    }
};

}  // namespace plait::vec

#endif
