#include "exports/export_frame.h"

#include <string>

// The scan resumes at the start of each inserted replacement, so a replacement
// and the bytes after it can form a new occurrence ("abb", "ab", "a" gives
// "a"). When the replacement itself contains find, resuming there would never
// end, so the scan resumes after it instead. An empty find changes nothing.
std::string SCALELINK_CALL ReplaceString(std::string text, std::string find, std::string replacement)
{
    if (find.empty()) return text;
    const bool resumeAfter = replacement.find(find) != std::string::npos;
    size_t pos = 0;
    for (;;) {
        pos = text.find(find, pos);
        if (pos == std::string::npos) return text;
        text.replace(pos, find.size(), replacement);
        if (resumeAfter) pos += replacement.size();
    }
}
