/*
 * Opens the path once and judges the file on that one descriptor: fstat gives type and size, then
 * a read loop appends to the caller's string. The flag ok carries a failure past the remaining
 * steps, so that the single close is reached whenever open succeeded. After a failure text is
 * empty and error holds the whole message; after a success error is left as it was.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scalelink::tool {
namespace {

const char* NotRegular(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory, not a file";
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

}  // namespace

bool ReadInputFile(const std::string& path, const std::string& what, size_t maxBytes, std::string& text,
                   std::string& error)
{
    const std::string head = "cannot read " + what + " \"" + path + "\": ";
    text.clear();
    // Without waiting for a FIFO's writer; the mode is checked before any read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = head + std::strerror(errno);
        return false;
    }
    struct stat st{};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) error = head + std::strerror(errno);
    if (ok && !S_ISREG(st.st_mode)) {
        error = head + NotRegular(st.st_mode);
        ok = false;
    }
    // The bound is inclusive: with maxBytes 10, a file of 10 bytes passes and one of 11 is refused
    // before any read.
    if (ok && static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = head + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                " it may hold";
        ok = false;
    }
    // Read to the bound: a file that grows meanwhile is cut there and refused.
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is not a read error, so the read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = head + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > maxBytes) {
            error = head + "more than the " + std::to_string(maxBytes) + " bytes it may hold";
            ok = false;
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    if (ok && (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))) {
        error = head + "it is UTF-16 (a spreadsheet's \"Unicode text\"); save it as UTF-8";
        ok = false;
    }
    // Dropped so that the first line starts with its own first character. The three bytes have
    // already counted toward maxBytes.
    if (ok && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (!ok) text.clear();
    return ok;
}

}  // namespace scalelink::tool
