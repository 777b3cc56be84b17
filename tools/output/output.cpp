#include "output.h"

#include <fcntl.h>
#include <unistd.h>

namespace scalelink::tool {
namespace {

std::FILE* gData = nullptr;

}  // namespace

void CaptureLibraryOutput()
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved >= 0) {
        fcntl(saved, F_SETFD, FD_CLOEXEC);
        gData = fdopen(saved, "w");
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (gData != nullptr && null >= 0) dup2(null, STDOUT_FILENO);
    if (null >= 0) close(null);
}

void TraceToStderr()
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The trace has no line ends: unbuffered, it appears as packets are built.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

std::FILE* DataOut() { return gData != nullptr ? gData : stdout; }

bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace scalelink::tool
