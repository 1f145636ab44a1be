// Every kernel of the list beyond the plain tier, grouped by tier; the AVX2
// tier only on a processor that runs it.
#include "bench_util.h"
#include "cpu_probe.h"
#include "kernel_list.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    const bool avx2 = cpu_runs_avx2_with(&processor_probe);
    for (const plait::kernel_info &k : plait::kernel_list)
        if (k.tier != plait::tier::plain && (k.tier != plait::tier::avx2 || avx2))
            bench::register_transform(bench::tier_name(k.tier), k.name, k.fn, k.size);
    return true;
}();

}  // namespace
