// Every test program starts in UTF-8, whatever the host's ANSI code page (a
// Windows system's ACP is rarely 65001); tests of other code pages select
// theirs and restore UTF-8.
#include "platform/codepage.h"

namespace {
const bool kUtf8 = scalelink::platform::SelectCodePage("UTF-8");
}  // namespace
