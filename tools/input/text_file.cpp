/*
 * Turns a path or standard input into one seekable regular file and cuts it into lines.
 * TextFile::Open settles which descriptor is read; LineReader::Fill then pulls bytes from it, and
 * Next hands them out line by line. Readers share the descriptor but not a position, because each
 * passes its own offset to pread. Open must have succeeded before a reader is built, since the
 * constructor takes the start from the file, and the TextFile must outlive its readers, which hold
 * a reference to it.
 */
#include "input/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scalelink::tool {
namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return nullptr;  // strerror(EISDIR) says it
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string Refusal(const std::string& path, mode_t mode)
{
    const std::string head = "cannot read \"" + path + "\": ";
    if (S_ISDIR(mode)) return head + std::strerror(EISDIR);
    return head + "not a regular file (" + KindOf(mode) + ")";
}

// An unnamed file in $TMPDIR (or /tmp), gone when it is closed.
int TemporaryFile(std::string& error)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // O_TMPFILE does not work on every file system. The fallback makes a named file and unlinks it
    // at once, so its data lasts just as long as the descriptor.
    if (fd < 0) {
        std::string name = base + "/scalelink-stdin-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) error = "cannot make a temporary file in " + base + " for standard input: " + std::strerror(errno);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by n; a call interrupted by
        // a signal is repeated.
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

TextFile::~TextFile()
{
    // own_ is false for a regular standard input, whose descriptor is left open.
    if (own_ && fd_ >= 0) close(fd_);
}

std::string TextFile::ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

bool TextFile::Open(const std::string& path, std::string& error)
{
    struct stat st{};
    if (path == "-") {
        name_ = "stdin";
        if (fstat(STDIN_FILENO, &st) != 0) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            fd_ = STDIN_FILENO;
            // The offset is past 0 if something was read from standard input before; readers then
            // begin there and not at the start of the file.
            const off_t at = lseek(fd_, 0, SEEK_CUR);
            start_ = at > 0 ? at : 0;
            return true;
        }
        const int spool = TemporaryFile(error);
        if (spool < 0) return false;
        std::vector<char> buffer(1 << 16);
        // Lines are counted on the way, so that an endless line (stdin from
        // /dev/zero) is refused after kMaxLineBytes rather than copied.
        size_t lineBytes = 0, lines = 1;
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("cannot read standard input: ") + std::strerror(errno);
                close(spool);
                return false;
            }
            if (n == 0) break;
            const char* at = buffer.data();
            const char* end = at + n;
            while (const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
                at = static_cast<const char*>(newline) + 1;
                lineBytes = 0;
                ++lines;
            }
            lineBytes += static_cast<size_t>(end - at);
            // Just the unfinished line at the end of the chunk is measured; a long line that ends
            // inside the chunk is left for LineReader::Next to refuse.
            if (lineBytes > kMaxLineBytes) {
                error = "stdin:" + std::to_string(lines) + ": the line is longer than " +
                        std::to_string(kMaxLineBytes) + " bytes, longer than any record's text";
                close(spool);
                return false;
            }
            if (!WriteAll(spool, buffer.data(), static_cast<size_t>(n))) {
                error = std::string("cannot keep standard input in a temporary file: ") + std::strerror(errno);
                close(spool);
                return false;
            }
        }
        // The copy's own offset is now at its end, which does not matter: pread takes an explicit
        // offset, and start_ is still 0.
        fd_ = spool;
        own_ = true;
        return true;
    }
    name_ = path;
    // Checked before opening where possible, so that a FIFO without a
    // writer is never opened; opened without blocking all the same, in case
    // the path changes in between.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = Refusal(path, st.st_mode);
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Refusal(path, st.st_mode);
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    own_ = true;
    return true;
}

// The buffer starts small and grows, up to twice the longest line, only for a
// line that does not fit: a fleet runs one reader per scale.
LineReader::LineReader(const TextFile& file) : file_(file), buffer_(kFirstBufferBytes), offset_(file.Start()) {}

bool LineReader::Fill()
{
    // Moving the unread bytes to the front overwrites the line last returned, which is why its
    // view ends with the next call to Next.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Still full after the move means that the unread line does not fit. The size goes 16384,
    // 32768, 65536, 131072 and stops there; Next calls Fill with at most 65536 unread bytes, so
    // there is always room to read.
    if (end_ == buffer_.size()) buffer_.resize(std::min(2 * buffer_.size(), 2 * kMaxLineBytes));
    while (end_ < buffer_.size()) {
        const ssize_t n = pread(file_.Descriptor(), buffer_.data() + end_, buffer_.size() - end_, offset_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = "cannot read \"" + file_.Name() + "\": " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            eof_ = true;
            break;
        }
        end_ += static_cast<size_t>(n);
        offset_ += n;
    }
    return true;
}

bool LineReader::Next(std::string_view& line)
{
    for (;;) {
        // Computed again on each pass, since Fill may move the bytes or reallocate the buffer.
        const char* start = buffer_.data() + begin_;
        const void* newline = std::memchr(start, '\n', end_ - begin_);
        size_t length = 0;
        if (newline != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(newline) - start);
            begin_ += length + 1;
        } else if (eof_ || end_ - begin_ > kMaxLineBytes) {
            // Either the last line without a line end, or more than 65536 bytes with none in
            // sight, which the length test below refuses. With nothing left at the end of the
            // file, false is returned and error_ stays empty.
            length = end_ - begin_;
            if (length == 0) return false;
            begin_ = end_;
        } else {
            if (!Fill()) return false;
            continue;
        }
        // Blank lines are counted too, so the number matches the line's place in what is read.
        ++number_;
        if (length > kMaxLineBytes) {
            error_ = file_.Name() + ":" + std::to_string(number_) + ": the line is longer than " +
                     std::to_string(kMaxLineBytes) + " bytes, longer than any record's text";
            return false;
        }
        if (length > 0 && start[length - 1] == '\r') --length;
        // A UTF-8 byte-order mark before the first line is not part of it.
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (number_ == 1 && std::string_view(start, length).starts_with(kByteOrderMark)) {
            start += kByteOrderMark.size();
            length -= kByteOrderMark.size();
        }
        // Tested after the "\r" and the byte-order mark are removed, so a line holding nothing
        // else is skipped as well.
        if (length == 0) continue;
        line = std::string_view(start, length);
        return true;
    }
}

}  // namespace scalelink::tool
