/*
 * Checks the path, opens it without waiting, checks the descriptor again and wraps it in a stdio
 * stream.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scalelink::platform {

std::FILE* OpenRegularFile(const char* path)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    // Only a successful fdopen takes over fd, so a failure must close it here; otherwise the
    // caller's fclose does.
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace scalelink::platform
