/*
 * Runs batch and packet files through a Session and turns its numeric results into a count or flag
 * plus a message in why. For a batch, the head of the file is read first to settle the mode and
 * operation; the session then loads the path, and its record callback splits the delivered text
 * into lines for the caller. The operation found in the head later decides whether a refusal by
 * the scale counts as a normal end.
 */
#include "client/batch_load.h"

#include "client/lines.h"
#include "platform/file.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>

namespace scalelink::client {
namespace {

constexpr size_t kHeadBytes = 4096;
constexpr int kScaleRefused = -2;

// The casts matter because isspace is undefined for negative char values, which bytes above 127
// can be.
std::string Trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// On failure out is left untouched and why is set. An empty file is accepted and gives mode 0
// unless the caller chose one.
bool ReadBatchHead(const std::string& path, int mode, BatchHead& out, std::string& why)
{
    if (mode != kModeFromFile && mode != 0 && mode != 1 && mode != 3 && mode != 4) {
        why = "the file mode is 0, 1, 3 or 4";
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFile(path.c_str()), &std::fclose);
    if (!file) {
        why = "\"" + path + "\" is not a regular file that can be read";
        return false;
    }
    std::array<char, kHeadBytes> head{};
    const size_t n = std::fread(head.data(), 1, head.size(), file.get());
    std::string_view first(head.data(), n);
    first = first.substr(0, first.find('\n'));
    // Must precede trimming and the '[' test: the byte order mark is not whitespace and would hide
    // the header.
    if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
    const std::string line = Trimmed(first);
    out = {};
    // An explicit mode wins over the content; otherwise "d:a" gives 3, a leading '[' gives 4 and
    // anything else 0.
    out.mode = mode != kModeFromFile ? mode : line.starts_with('[') ? 4 : Upper(line) == "D:A" ? 3 : 0;
    if (out.mode == 4 && line.starts_with('[')) {
        // [KQ_STAND_FIRE,TYPE,OPERATION,...]
        std::string_view rest(line);
        // Drops two fields, so "[T,5,read,1]" leaves "read,1]" and the operation becomes "READ".
        for (int field = 0; field < 2 && rest.find(',') != std::string_view::npos; ++field)
            rest.remove_prefix(rest.find(',') + 1);
        out.operation = Upper(Trimmed(rest.substr(0, std::min(rest.find(','), rest.find(']')))));
    }
    return true;
}

int64_t LoadBatch(Session& session, const std::string& path, int mode,
                  const std::function<bool(std::string_view line)>& onLine, std::string& why)
{
    BatchHead head;
    if (!ReadBatchHead(path, mode, head, why)) return -1;
    int64_t delivered = 0;
    bool stopped = false;
    // Counts lines, not callbacks: one text of three lines adds 3. The stopped flag also silences
    // records arriving after Cancel.
    session.onRecord = [&](std::string_view text, int result) {
        // The loader also hands over its section header line, "[...]".
        if (stopped || result <= 0 || text.empty() || text.front() == '[') return;
        LineSplitter lines(text);
        for (std::string_view line; !stopped && lines.Next(line);) {
            ++delivered;
            if (onLine && !onLine(line)) {
                stopped = true;
                session.Cancel();
            }
        }
    };
    const int result = session.LoadText(path, head.mode);
    // The callback refers to locals of this call, so it must not outlive it.
    session.onRecord = nullptr;
    if (stopped || session.Cancelled()) {
        why = "cancelled";
        return -1;
    }
    // Reading, deleting and report sections over a range end on the scale's
    // error reply once nothing is left.
    const bool ranged = head.mode == 4 && head.operation != "WRITE" && head.operation != "DELETE ALL";
    // A result of -2 after "READ" still returns the lines delivered; after "WRITE" it is an error.
    if (result < 0 && !(result == kScaleRefused && ranged)) {
        why = "loading \"" + path + "\": " + session.Describe(result);
        return -1;
    }
    return delivered;
}

bool ReadableFile(const std::string& path, std::string& why)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFile(path.c_str()), &std::fclose);
    if (file) return true;
    why = "\"" + path + "\" is not a regular file that can be read";
    return false;
}

// Cancellation is looked at only when the result is negative, whereas LoadBatch lets it override a
// successful result.
bool LoadPacketFile(Session& session, const std::string& path, std::string& why)
{
    if (!ReadableFile(path, why)) return false;
    const int result = session.LoadBinary(path);
    if (result >= 0) return true;
    why = session.Cancelled() ? "cancelled" : "loading \"" + path + "\": " + session.Describe(result);
    return false;
}

}  // namespace scalelink::client
