// The advisor in a build that found no compression libraries to measure with
// (a cross build without the target's, say): the option is still known, and
// says what the build lacked.
#include <cstdio>

#include "advise.h"
#include "exit_codes.h"

namespace plait_cli {

int advise(int, char **) {
    std::fputs(
        "plait --advise: this plait was built without the advisor: its build lacked one "
        "of libzstd, zlib, liblzma and liblz4. On Debian, scripts/deps installs them "
        "(libzstd-dev zlib1g-dev liblzma-dev liblz4-dev); then configure again with "
        "-DPLAIT_ADVISE=ON.\n",
        stderr);
    return exit_usage;
}

}  // namespace plait_cli
