// The four kernel tables: the one record of which kernel serves which element
// size. Internal to the library; tests read them to see what is installed.
#ifndef PLAIT_DISPATCH_TABLES_H
#define PLAIT_DISPATCH_TABLES_H

#include <array>

#include "kernel_list.h"
#include "kernels.h"

// One slot per element size 0 to 16; an empty slot is nullptr.
using kernel_table = std::array<transform_fn *, 17>;

extern "C" {

// Written only by the installation step, at most once per process.
extern kernel_table byte_enc_table;
extern kernel_table byte_dec_table;
extern kernel_table nibble_enc_table;
extern kernel_table nibble_dec_table;

// The named-layout operations' tables, one pair per layout, indexed by
// plait::layout: slot e holds a kernel that writes exactly that layout at size
// e. An empty slot of the block or nibble tables takes the byte table's
// kernel (those layouts are the byte layout at sizes without blocks), and an
// empty byte slot the fallback loops below. Written only by the installation
// step, with the four tables above.
extern kernel_table layout_enc_tables[plait::kLayoutCount];
extern kernel_table layout_dec_tables[plait::kLayoutCount];

// The loops an entry point runs for an element size whose slot is empty: the
// list's entries of size 0 (any size) of the installed tier, else the plain
// generic loops. Written with the tables, by the installation step only.
extern transform_fn *byte_enc_fallback;
extern transform_fn *byte_dec_fallback;

}  // extern "C"

namespace plait_dispatch {

// The four operations of plait.h write the block layout wherever a tier has a
// block kernel: that tier's byte-layout kernel of the same size serves none
// of their tables.
constexpr bool serves_the_operations(const plait::kernel_info &k) {
    return k.writes != plait::layout::byte ||
           !plait::has_kernel(k.size, k.dir, plait::layout::blocked, k.tier);
}

// Which tables a kernel may serve: the byte tables take the byte and block
// layouts, the nibble tables the nibble layout and, for the sizes without
// one, the byte layout.
constexpr bool serves_byte_tables(const plait::kernel_info &k) {
    return k.writes != plait::layout::nibble && serves_the_operations(k);
}
constexpr bool serves_nibble_tables(const plait::kernel_info &k) {
    return k.writes != plait::layout::blocked && serves_the_operations(k);
}

}  // namespace plait_dispatch

#endif
