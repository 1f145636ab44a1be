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

// One layout's tables: slot e holds a kernel that writes exactly that layout
// at size e. No slot is empty: where a layout has no kernel of its own, its
// slot holds the layout's loops for any size if it has them, else the byte
// layout's kernel of that slot (the block and nibble layouts are the byte
// layout at sizes without blocks; the byte layout has its loops).
struct layout_tables {
    kernel_table encoders;
    kernel_table decoders;
};

// Every layout's, indexed by plait::layout.
struct kernel_tables {
    layout_tables layouts[plait::kLayoutCount];
};

extern "C" {

// Written only by the installation step, at most once per process, before
// kernels_installed publishes them.
extern kernel_tables installed_tables;

// The tables the four operations of plait.h read, as views of the layouts
// they write: the byte layout's below level 20 (the plain tier has no block
// or nibble kernels), from there the block layout's for the byte operations
// and the nibble layout's for the nibble ones. Pointers, not layout indices:
// an index costs every call its arithmetic.
extern const layout_tables *byte_operations_tables;
extern const layout_tables *nibble_operations_tables;

}  // extern "C"

namespace plait_dispatch {

// The kernel of element size e in table t: its slot, or the slot for every
// larger size. A branch, not a clamp: predicted, it keeps the size off the
// path to the slot's address.
inline transform_fn *kernel_at(const kernel_table &t, std::size_t e) {
    if (e < kAnySlot) [[likely]]
        return t[e];
    return t[kAnySlot];
}

// Writes the tables of the plain and portable tiers with the tiers of plan
// over them, each over the ones before, and points the four operations at
// the block and nibble layouts if plan is not empty (a level from 20).
void install_tables(std::span<const plait::tier> plan);

}  // namespace plait_dispatch

#endif
