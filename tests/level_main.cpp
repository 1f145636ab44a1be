// A test main that imposes a processor level (--plait-level=N) before the
// first transform of the process, so one suite runs once per level.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plait.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    constexpr const char kFlag[] = "--plait-level=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) continue;
        const int level = std::atoi(argv[i] + sizeof kFlag - 1);
        if (cpu_level_set(level) != level || cpu_level_query() != level) {
            std::fprintf(stderr, "could not impose processor level %d\n", level);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
