/*
 * Rewrites the line ends of a text while appending it to a string; blank lines stay and empty text
 * adds nothing.
 */
#include "output/text_lines.h"

namespace scalelink::tool {

void AppendLines(std::string& out, std::string_view text, bool crlf)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only one "\r" is dropped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out.append(crlf ? "\r\n" : "\n");
    }
}

}  // namespace scalelink::tool
