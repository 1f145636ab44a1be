#include "streams.h"

#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plait_cli {

void set_binary_mode(std::FILE *stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

bool is_directory(std::FILE *input) {
#ifdef _WIN32
    (void)input;
    return false;
#else
    struct stat st {};
    return fstat(fileno(input), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

bool output_is_input(std::FILE *input, const char *output_path) {
#ifdef _WIN32
    (void)input;
    (void)output_path;
    return false;
#else
    struct stat in {};
    if (fstat(fileno(input), &in) != 0 || !S_ISREG(in.st_mode)) return false;
    struct stat out {};
    int rc;
    if (std::strcmp(output_path, "-") == 0) {
        // With standard output closed, the input itself may hold descriptor 1;
        // that is no alias, and writes to standard output fail on their own.
        if (fileno(input) == STDOUT_FILENO) return false;
        rc = fstat(STDOUT_FILENO, &out);
    } else {
        rc = stat(output_path, &out);
    }
    return rc == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
#endif
}

}  // namespace plait_cli
