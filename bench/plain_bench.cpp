// The plain kernels, and the plain generic loops at the sizes of kAnySizes.
#include "bench_util.h"
#include "kernel_list.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier == plait::tier::plain)
            bench::register_kernel(k.size == plait::kAnySize ? "generic" : "plain", k);
    return true;
}();

}  // namespace
