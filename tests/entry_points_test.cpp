// The entry points and the generic loops, in the tables' initial state (each
// test runs in a process of its own).
#include <gtest/gtest.h>

#include "kernel_pairs.h"
#include "oracle.h"
#include "plait.h"
#include "state.h"
#include "support.h"
#include "tables.h"

namespace {

using oracle::bytes;

// Runs one kernel or entry point through run_kernel and hands back its output. The write check is
// an EXPECT, so a stray or missing write fails the test but still returns the bytes for the caller
// to compare; an ASSERT could not be used in a function that returns a value.
template <class Fn>
bytes call(Fn *fn, const bytes &in, uint32_t e) {
    bool ok = false;
    bytes out = support::run_kernel(fn, in, e, 1, 7, &ok);
    EXPECT_TRUE(ok) << "unwritten byte or guard overwritten, n=" << in.size() << " e=" << e;
    return out;
}

// The generic loops of every tier this processor runs (the list's entries for
// any size), each as one encode/decode pair.
struct generic_loops {
    const char *name;
    // The layout the encoder produces; it picks both the reference encoder and the row of the
    // installed tables to compare with.
    plait::layout writes;
    transform_fn *encode;
    transform_fn *decode;
};

// Walks the kernel list for any-size encoders and looks up each one's decoder by the same layout
// and tier. The lookup result is dereferenced at once, so each such encoder needs a matching
// decode entry in the list.
std::vector<generic_loops> all_generic_loops() {
    std::vector<generic_loops> loops;
    for (const plait::kernel_info &k : plait::kernel_list) {
        if (k.size != plait::kAnySize || k.dir != plait::direction::encode ||
            !support::runs_here(k.tier))
            continue;
        loops.push_back(
            {k.name, k.writes, k.fn,
             plait::find_kernel(k.size, plait::direction::decode, k.writes, k.tier)->fn});
    }
    return loops;
}

// The generic loops serve every size without a kernel, with the same layout.
TEST(GenericLoops, MatchReferenceForEverySize) {
    SCOPED_TRACE(::testing::Message() << "seed " << support::kSeed);
    for (const generic_loops &g : all_generic_loops())
        for (uint32_t e = 1; e <= 40; ++e)
            for (std::size_t n = 0; n <= 1400; n += (n < 200 ? 1 : 7)) {
                // Lengths go up one by one to 200, then by 7 to 1397. At size 40 that last length
                // is 34 whole elements and a tail of 37 bytes.
                const bytes in = support::random_bytes(n);
                const bytes enc = call(g.encode, in, e);
                ASSERT_EQ(enc, support::reference_encoder(g.writes)(in, e))
                    << g.name << " n=" << n << " e=" << e;
                ASSERT_EQ(call(g.decode, enc, e), in) << g.name << " n=" << n << " e=" << e;
            }
}

TEST(GenericLoops, AgreeWithThePlainKernels) {
    // 5013 bytes leave a tail at each size below except 3: one byte at 2 and 4, five bytes at 8
    // and 16.
    const bytes in = support::random_bytes(5000 + 13);
    for (const generic_loops &g : all_generic_loops())
        for (uint32_t e : {2u, 3u, 4u, 8u, 16u}) {
            const layout_tables &own = installed_tables.layouts[static_cast<int>(g.writes)];
            EXPECT_EQ(call(g.encode, in, e), call(own.encoders[e], in, e)) << g.name << e;
            // The decoders get the raw random bytes, not encoded ones, so they are compared
            // independently of the encoders.
            EXPECT_EQ(call(g.decode, in, e), call(own.decoders[e], in, e)) << g.name << e;
        }
}

// The entry points reach the generic loops through every slot without a
// kernel of its own, which is where a tier installs its own.
int fallback_calls = 0;
// Fills the whole output with one recognisable byte, which also satisfies the unwritten-byte check
// in call.
void counting_fallback(const uint8_t *, size_t n, uint8_t *out, size_t) {
    ++fallback_calls;
    for (size_t k = 0; k < n; ++k)
        out[k] = 0x42;
}

TEST(EntryPoints, SizesWithoutKernelRunTheFallbackLoops) {
    const bytes in = support::random_bytes(300);
    // Has to precede the copies and the patching below, because an installation made later could
    // replace the patched slots.
    call(byte_transpose_encode, in, 4);  // the first call decides
    const kernel_tables saved = installed_tables;
    // A copy, not a reference: the loop overwrites this layout's own any-size slot, and the later
    // layouts would then be compared with counting_fallback and keep their real loops.
    const layout_tables byte = installed_tables.layouts[0];
    for (layout_tables &l : installed_tables.layouts)
        for (std::size_t s = 0; s < kAnySlot + 1; ++s) {
            // Slots without a kernel are recognised by holding the same function pointer as the
            // byte layout's any-size slot, in the other layouts too.
            if (l.encoders[s] == byte.encoders[kAnySlot]) l.encoders[s] = counting_fallback;
            if (l.decoders[s] == byte.decoders[kAnySlot]) l.decoders[s] = counting_fallback;
        }
    for (uint32_t e : {0u, 1u, 6u, 17u, 40u})
        for (support::entry_fn *fn : {byte_transpose_encode, byte_transpose_decode,
                                      nibble_transpose_encode, nibble_transpose_decode}) {
            fallback_calls = 0;
            EXPECT_EQ(call(fn, in, e), bytes(in.size(), 0x42)) << e;
            // Asks for at least one call, not exactly one, so an entry point may split its work.
            EXPECT_GT(fallback_calls, 0) << e;
        }
    // Reached even after a failure, since the checks above are all non-fatal.
    installed_tables = saved;
}

TEST(EntryPoints, HandWorkedLayouts) {
    struct example {
        uint32_t e;
        bytes input, encoded;
    };
    const bytes a_to_l = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
    const bytes a_to_n = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'};
    // At size 5 the twelve bytes are two elements, A-E and F-J, and a tail. Stream 0 takes A and
    // F, stream 1 B and G, and so on to E and J; K and L are copied behind them unchanged. Size 1
    // has a single stream, so its output equals the input.
    const example cases[] = {
        {5, a_to_l, {'A', 'F', 'B', 'G', 'C', 'H', 'D', 'I', 'E', 'J', 'K', 'L'}},
        {6, a_to_n, {'A', 'G', 'B', 'H', 'C', 'I', 'D', 'J', 'E', 'K', 'F', 'L', 'M', 'N'}},
        {7, oracle::slice(a_to_n, 0, 6), oracle::slice(a_to_n, 0, 6)},  // all tail
        {1, a_to_n, a_to_n},
    };
    for (const example &c : cases) {
        EXPECT_EQ(call(byte_transpose_encode, c.input, c.e), c.encoded) << "e=" << c.e;
        EXPECT_EQ(call(byte_transpose_decode, c.encoded, c.e), c.input) << "e=" << c.e;
    }
}

// Two elements, 0-31 and 32-63, so stream j holds j and 32 + j: for j = 5, out[10] is 5 and
// out[11] is 37.
TEST(EntryPoints, ThirtyTwoByteElementsGiveTwoByteStreams) {
    const bytes in = support::iota_bytes(64);
    const bytes out = call(byte_transpose_encode, in, 32);
    for (std::size_t j = 0; j < 32; ++j) {
        EXPECT_EQ(out[2 * j], j);
        EXPECT_EQ(out[2 * j + 1], 32 + j);
    }
}

TEST(EntryPoints, ElementSizeZeroCopiesTheInput) {
    const bytes in = support::random_bytes(333);
    for (support::entry_fn *fn : {byte_transpose_encode, byte_transpose_decode,
                                  nibble_transpose_encode, nibble_transpose_decode})
        EXPECT_EQ(call(fn, in, 0), in);
}

// The guard check inside call is what would catch a write here; the returned buffer is empty by
// its length alone.
TEST(EntryPoints, ZeroLengthWritesNothing) {
    for (uint32_t e : {1u, 2u, 3u, 5u, 17u})
        for (support::entry_fn *fn : {byte_transpose_encode, byte_transpose_decode,
                                      nibble_transpose_encode, nibble_transpose_decode})
            EXPECT_TRUE(call(fn, {}, e).empty()) << e;
}

// Where no nibble kernel exists the nibble entry points are the byte ones.
TEST(EntryPoints, NibbleEqualsByteWithoutNibbleKernels) {
    // 4099 bytes leave a tail at every size below except 1, for example 3 bytes at size 16 and 19
    // at size 40.
    const bytes in = support::random_bytes(4099);
    for (uint32_t e : {1u, 3u, 5u, 16u, 17u, 40u}) {
        EXPECT_EQ(call(nibble_transpose_encode, in, e), call(byte_transpose_encode, in, e)) << e;
        EXPECT_EQ(call(nibble_transpose_decode, in, e), call(byte_transpose_decode, in, e)) << e;
    }
}

// The layout the entry points write follows the one installation decision of
// the process: the level imposed by the test main, or the detected one.
TEST(EntryPoints, LayoutFollowsTheProcessorLevel) {
    const bytes probe = support::random_bytes(100);
    call(byte_transpose_encode, probe, 4);  // the first call decides
    // Read after the first call, since a process starts with level 0 stored and would look
    // uninstalled. The reference takes this flag to choose the layout it expects.
    const bool installed = current_cpu_level.load() >= 20;
    using oracle::transform;
    for (transform t : {transform::byte_transposition, transform::nibble_transposition}) {
        const bool nibble = t == transform::nibble_transposition;
        support::entry_fn *encode = nibble ? nibble_transpose_encode : byte_transpose_encode;
        support::entry_fn *decode = nibble ? nibble_transpose_decode : byte_transpose_decode;
        for (uint32_t e = 1; e <= 17; ++e)
            for (std::size_t n = 0; n <= 4 * 16 * 8 + 20; n += (n < 300 ? 1 : 9)) {
                // Lengths reach past 512 bytes, four blocks of sixteen 8-byte elements, with every
                // length up to 300 tried and steps of 9 after that.
                const bytes in = support::random_bytes(n);
                const bytes enc = call(encode, in, e);
                ASSERT_EQ(enc, oracle::entry_encode(t, in, e, installed))
                    << "n=" << n << " e=" << e << " nibble=" << nibble;
                // Decoding arbitrary bytes checks the decoder against the reference by itself; the
                // round trip below then checks that the pair fits together.
                ASSERT_EQ(call(decode, in, e), oracle::entry_decode(t, in, e, installed))
                    << "n=" << n << " e=" << e << " nibble=" << nibble;
                ASSERT_EQ(call(decode, enc, e), in) << "n=" << n << " e=" << e;
            }
    }
}

// Compares only the round trip, not the layout, so it holds at whatever level was installed. It
// carries the entry points past size 17, where the layout test above stops, and to longer buffers.
TEST(EntryPoints, DecodeRestoresEncodeForEverySize) {
    for (uint32_t e = 1; e <= 40; ++e)
        for (std::size_t n : {0u, 1u, 31u, 64u, 100u, 127u, 128u, 129u, 1000u, 4097u}) {
            const bytes in = support::random_bytes(n);
            ASSERT_EQ(call(byte_transpose_decode, call(byte_transpose_encode, in, e), e), in)
                << "n=" << n << " e=" << e;
            ASSERT_EQ(call(nibble_transpose_decode, call(nibble_transpose_encode, in, e), e), in)
                << "n=" << n << " e=" << e;
        }
}

}  // namespace
