#include "output.h"

#include <scalelink/scalelink.h>

#include <cstring>
#include <unistd.h>

namespace scalelink::tool {
namespace {

// One write per line, so that the lines of scales worked on in parallel do
// not run into each other.
void SCALELINK_CALL TraceToStderr(void*, const char* line, uint32_t length)
{
    char text[128];
    if (length >= sizeof text) length = sizeof text - 1;
    std::memcpy(text, line, length);
    text[length] = '\n';
    std::fwrite(text, 1, length + 1, stderr);
}

void SCALELINK_CALL DiscardTrace(void*, const char*, uint32_t) {}

}  // namespace

void RouteTrace(bool toStderr) { Set_Trace(toStderr ? &TraceToStderr : &DiscardTrace, nullptr); }

std::FILE* DataOut() { return stdout; }

bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace scalelink::tool
