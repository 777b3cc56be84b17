#include "output/data_writer.h"
#include "base/messages.h"

#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace scalelink::tool {
namespace {

std::mutex gMutex;
int gError = 0;  // errno of the first failed write; guarded by gMutex

void FailedLocked(int error)
{
    // The caller holds gMutex. Zero means no failure, so an unknown reason is stored as EIO.
    if (gError == 0) gError = error != 0 ? error : EIO;
}

bool OutIsTerminal()
{
    static const bool terminal = isatty(fileno(DataOut())) == 1;
    return terminal;
}

}  // namespace

std::string EscapeControls(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineEnd = c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((c < 0x20 || c == 0x7f) && !lineEnd) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool WriteData(std::string_view text)
{
    std::string escaped;
    if (OutIsTerminal()) {
        escaped = EscapeControls(text);
        text = escaped;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (gError != 0) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), DataOut()) != text.size()) FailedLocked(errno);
    return gError == 0;
}

bool FlushData()
{
    std::lock_guard<std::mutex> lock(gMutex);
    errno = 0;
    if (std::fflush(DataOut()) != 0 || std::ferror(DataOut())) FailedLocked(errno);
    return gError == 0;
}

std::string DataWriteError()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gError != 0 ? std::strerror(gError) : "";
}

int FinishData(const char* subcommand, int rc)
{
    // FlushData has released gMutex when DataWriteError takes it; holding it across both would
    // deadlock.
    if (FlushData()) return rc;
    PrintError(subcommand, ("cannot write to standard output: " + DataWriteError()).c_str());
    return 1;
}

}  // namespace scalelink::tool
