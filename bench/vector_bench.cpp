// Every kernel of the list beyond the plain tier that this processor runs,
// grouped by tier; the loops for any size at the sizes of kAnySizes.
#include "bench_util.h"
#include "kernel_list.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier != plait::tier::plain && bench::runs_here(k.tier))
            bench::register_kernel(bench::tier_name(k.tier), k);
    return true;
}();

}  // namespace
