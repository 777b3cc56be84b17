// Text lines as the program prints them: each ends in "\n", or in "\r\n"
// (the scale-file form) when asked.
#pragma once

#include <string>
#include <string_view>

namespace scalelink::tool {

// Appends the lines of text (ending in "\n" or "\r\n"; a last line without
// an end counts too) to out, each ending in "\r\n" when crlf, else "\n".
void AppendLines(std::string& out, std::string_view text, bool crlf);

}  // namespace scalelink::tool
