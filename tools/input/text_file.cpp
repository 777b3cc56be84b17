/*
 * Opens an input as a file that can be read repeatedly at explicit offsets, and cuts it into
 * lines. TextFile::Open settles on a descriptor and a start offset: a regular file is used in
 * place, while other standard input is first copied to a temporary file. DecodeUtf16 may then swap
 * that descriptor for a UTF-8 copy, so it has to run before a LineReader is made, because the
 * reader takes the start offset when constructed. Reading goes through pread with the caller's own
 * offset, so readers share the descriptor without moving each other's position. The TextFile must
 * outlive its readers, which hold a reference to it.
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

// Null for a directory, so a caller has to deal with that case before putting the result into a
// string, as Refusal does.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return nullptr;  // strerror(EISDIR) says it
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A directory gets the system's own wording; a FIFO named "x" gives: cannot read "x": not a
// regular file (a FIFO).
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
    // O_TMPFILE makes a file that never has a name, but not every file system supports it; the
    // fallback makes a named file and unlinks it at once, which leaves it reachable through the
    // descriptor alone.
    int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = base + "/scalelink-stdin-XXXXXX";
        // mkostemp writes the chosen name over the X's in place, so name holds the real path when
        // unlink needs it.
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) error = "cannot make a temporary file in " + base + " for standard input: " + std::strerror(errno);
    return fd;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A return of 0
// counts as failure, or the loop could spin for ever; a size of 0 succeeds without a call.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Puts six bits into each continuation byte and the rest into the lead byte: 0xE9 becomes C3 A9,
// and 0x20AC becomes E2 82 AC. Surrogates are not checked for here; DecodeUtf16 joins or refuses
// them before it calls this.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

TextFile::~TextFile()
{
    // Standard input used in place is not owned and stays open for the rest of the process.
    if (own_ && fd_ >= 0) close(fd_);
}

// Works for an unnamed temporary file too, but only while this object keeps the descriptor open.
// The path does not carry Start(), so whoever opens it begins at byte 0.
std::string TextFile::ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

// Meant for one call per object: a descriptor from an earlier call is not closed here. On failure
// fd_ and own_ are left as they were.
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
            // The shell or an earlier program may have read part of the file already; with 100
            // bytes consumed, start_ is 100 and those bytes are not read again.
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
            // Only the unfinished end of the chunk is added, since lineBytes went back to 0 at the
            // last newline. A line spread over several reads so adds up across them.
            lineBytes += static_cast<size_t>(end - at);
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
        // The spool's file position is now at its end, but no rewind is needed: start_ is still 0
        // and the readers pass their own offsets.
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
    // Checks the file that was really opened, which may differ from the one stat saw.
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

// Returns true with nothing changed when there is no mark. The descriptor is replaced only after
// the whole file has converted, so a failure leaves the original in place.
bool TextFile::DecodeUtf16(std::string& error)
{
    unsigned char mark[2] = {};
    ssize_t got = 0;
    do got = pread(fd_, mark, 2, start_);
    while (got < 0 && errno == EINTR);
    // An empty or one-byte file has no room for a mark.
    if (got != 2) return true;
    const bool little = mark[0] == 0xFF && mark[1] == 0xFE;
    if (!little && !(mark[0] == 0xFE && mark[1] == 0xFF)) return true;
    const std::string what = name_ + ": not valid UTF-16 (the file starts with a UTF-16 byte-order mark): ";
    const int out = TemporaryFile(error);
    if (out < 0) return false;
    std::vector<unsigned char> in(1 << 16);
    std::string text;
    int64_t at = start_ + 2;
    uint32_t high = 0;  // a high surrogate waiting for its low half
    unsigned char odd = 0;
    bool hasOdd = false;
    for (;;) {
        ssize_t n = pread(fd_, in.data(), in.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read \"" + name_ + "\": " + std::strerror(errno);
            close(out);
            return false;
        }
        if (n == 0) break;
        const int64_t chunkStart = at;
        at += n;
        text.clear();
        size_t i = 0;
        // Joins two bytes in file order into one code unit: 41 00 in a little-endian file and 00
        // 41 in a big-endian one both give 0x41.
        auto unit = [&](unsigned char a, unsigned char b) -> uint32_t {
            return little ? static_cast<uint32_t>(a | b << 8) : static_cast<uint32_t>(a << 8 | b);
        };
        for (;;) {
            uint32_t u = 0;
            int64_t where = 0;
            // The last chunk ended in the middle of a unit. Its first byte is in odd, so the unit
            // began one byte before this chunk, which is what the position in an error message
            // must show.
            if (hasOdd) {
                if (i >= static_cast<size_t>(n)) break;
                u = unit(odd, in[i]);
                where = chunkStart - 1;
                hasOdd = false;
                i += 1;
            } else {
                // Fewer than two bytes are left. With n = 5 the units start at 0 and 2, and byte 4
                // is kept for the next chunk.
                if (i + 1 >= static_cast<size_t>(n)) {
                    if (i < static_cast<size_t>(n)) {
                        odd = in[i];
                        hasOdd = true;
                    }
                    break;
                }
                u = unit(in[i], in[i + 1]);
                where = chunkStart + static_cast<int64_t>(i);
                i += 2;
            }
            const bool lowHalf = u >= 0xDC00 && u <= 0xDFFF;
            // After a high surrogate nothing but a low one may follow. high lives outside the
            // chunk loop, so a pair may be split between two reads.
            if (high != 0) {
                if (!lowHalf) {
                    error = what + "a high surrogate without its low half before byte " + std::to_string(where - start_);
                    close(out);
                    return false;
                }
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                high = 0;
            } else if (u >= 0xD800 && u <= 0xDBFF) {
                high = u;
            } else if (lowHalf) {
                error = what + "a low surrogate without its high half at byte " + std::to_string(where - start_);
                close(out);
                return false;
            } else {
                AppendUtf8(text, u);
            }
        }
        if (!WriteAll(out, text.data(), text.size())) {
            error = std::string("cannot keep the UTF-8 form of \"") + name_ + "\" in a temporary file: " +
                    std::strerror(errno);
            close(out);
            return false;
        }
    }
    // Can be judged only at the end of the file, as the next chunk might have brought the missing
    // byte or half.
    if (hasOdd || high != 0) {
        error = what + (hasOdd ? "an odd number of bytes" : "it ends inside a surrogate pair");
        close(out);
        return false;
    }
    if (own_) close(fd_);
    fd_ = out;
    own_ = true;
    // The copy holds neither the mark nor anything before the old start.
    start_ = 0;
    return true;
}

// The buffer starts small and grows, up to twice the longest line, only for a
// line that does not fit: a fleet runs one reader per scale.
LineReader::LineReader(const TextFile& file) : file_(file), buffer_(kFirstBufferBytes), offset_(file.Start()) {}

// Moves the unread bytes to the front and reads until the buffer is full or the file ends. The
// move and the resize both invalidate the view Next gave out before.
bool LineReader::Fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Still full after the move means one unfinished line fills the buffer. It doubles from 16384
    // up to 131072; Next calls Fill with at most 65536 unread bytes, so there is always room to
    // read more.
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

// Takes a line from the buffer when a newline is there, and otherwise refills and searches again.
bool LineReader::Next(std::string_view& line)
{
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* newline = std::memchr(start, '\n', end_ - begin_);
        size_t length = 0;
        if (newline != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(newline) - start);
            begin_ += length + 1;
        } else if (eof_ || end_ - begin_ > kMaxLineBytes) {
            // Either the last line has no newline, or more than kMaxLineBytes bytes hold none; the
            // length check below tells the two apart. Nothing left at the end of the file returns
            // false with no error.
            length = end_ - begin_;
            if (length == 0) return false;
            begin_ = end_;
        } else {
            if (!Fill()) return false;
            continue;
        }
        // Counted before empty lines are skipped, so numbers match the line numbers an editor
        // shows.
        ++number_;
        // Measured before the "\r" is dropped, so that byte counts towards the limit.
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
        if (length == 0) continue;
        line = std::string_view(start, length);
        return true;
    }
}

}  // namespace scalelink::tool
