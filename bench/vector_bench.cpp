// Every kernel of the list beyond the plain tier, grouped by tier.
#include "bench_util.h"
#include "kernel_list.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier != plait::tier::plain)
            bench::register_transform(bench::tier_name(k.tier), k.name, k.fn, k.size);
    return true;
}();

}  // namespace
