#include "output/data_writer.h"
#include "base/messages.h"

#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace scalelink::tool {
namespace {

std::mutex gMutex;
int gError = 0;  // errno of the first failed write; guarded by gMutex

void FailedLocked(int error)
{
    if (gError == 0) gError = error != 0 ? error : EIO;
}

}  // namespace

bool WriteData(std::string_view text)
{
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
    if (FlushData()) return rc;
    PrintError(subcommand, ("cannot write to standard output: " + DataWriteError()).c_str());
    return 1;
}

}  // namespace scalelink::tool
