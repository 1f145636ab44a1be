// The kernel tables: the one record of which kernel serves which layout and
// element size. Internal to the library; tests read them to see what is
// installed.
#ifndef PLAIT_DISPATCH_TABLES_H
#define PLAIT_DISPATCH_TABLES_H

#include <array>
#include <cstddef>
#include <span>

#include "kernel_list.h"
#include "kernels.h"

// One slot per element size 0 to 16, then one for every larger size.
inline constexpr std::size_t kAnySlot = 17;
using kernel_table = std::array<transform_fn *, kAnySlot + 1>;

// Every table of the process, indexed by plait::layout: slot e of a layout's
// table holds a kernel that writes exactly that layout at size e. No slot is
// empty: where a layout has no kernel of its own, its slot holds the byte
// layout's (the block and nibble layouts are the byte layout at sizes without
// blocks), and an empty byte slot the byte layout's loops for any size.
struct kernel_tables {
    kernel_table encoders[plait::kLayoutCount];
    kernel_table decoders[plait::kLayoutCount];
    // The layouts the four operations of plait.h write, so the tables they
    // read: the byte layout below level 20 (the plain tier has no block or
    // nibble kernels), from there the block layout for the byte operations
    // and the nibble layout for the nibble ones.
    plait::layout byte_operations;
    plait::layout nibble_operations;
};

extern "C" {
// Written only by the installation step, at most once per process, before
// kernels_installed publishes it.
extern kernel_tables installed_tables;
}

namespace plait_dispatch {

// The slot of element size e.
constexpr std::size_t slot_of(std::size_t e) {
    return e < kAnySlot ? e : kAnySlot;
}

// The tables of the plain and portable tiers (the initial contents, which
// give every layout its exact bytes before any installation), with the
// tiers of plan over them, each over the ones before; a non-empty plan (a
// level from 20) points the four operations at the block and nibble tables.
constexpr kernel_tables tables_for(std::span<const plait::tier> plan) {
    kernel_tables t{};
    auto put = [&t](plait::tier tier) {
        for (const plait::kernel_info &k : plait::kernel_list)
            if (k.tier == tier)
                (k.dir == plait::direction::encode ? t.encoders : t.decoders)[static_cast<int>(
                    k.writes)][k.size == plait::kAnySize ? kAnySlot : k.size] = k.fn;
    };
    put(plait::tier::plain);
    put(plait::tier::portable);
    for (plait::tier tier : plan)
        put(tier);
    for (kernel_table *tables : {t.encoders, t.decoders})
        for (unsigned l = 0; l < plait::kLayoutCount; ++l)  // the byte layout first
            for (std::size_t s = 0; s < kAnySlot + 1; ++s)
                if (tables[l][s] == nullptr)
                    tables[l][s] = l == 0 ? tables[0][kAnySlot] : tables[0][s];
    t.byte_operations = plan.empty() ? plait::layout::byte : plait::layout::blocked;
    t.nibble_operations = plan.empty() ? plait::layout::byte : plait::layout::nibble;
    return t;
}

}  // namespace plait_dispatch

#endif
