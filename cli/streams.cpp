#include "streams.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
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

void enlarge_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    const int now = fcntl(fd, F_GETPIPE_SZ);
    // 1 MiB measured fastest (doc/performance.md): 4 MiB and more were as
    // slow as 64 KiB. A smaller fs.pipe-max-size refuses it (EPERM); then
    // the largest power of two it allows.
    for (int size = 1 << 20; size > now; size /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0 || errno != EPERM) return;
#else
    (void)fd;
#endif
}

}  // namespace plait_cli
