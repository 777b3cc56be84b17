/*
 * Searches and splices from left to right in the function's own copy of the text.
 */
#include "records/replace_string.h"

namespace scalelink::records {

std::string ReplaceAll(std::string text, std::string_view find, std::string_view replacement)
{
    if (find.empty()) return text;
    const bool resumeAfter = replacement.find(find) != std::string_view::npos;
    size_t pos = 0;
    for (;;) {
        pos = text.find(find, pos);
        if (pos == std::string::npos) return text;
        text.replace(pos, find.size(), replacement);
        // For "a" to "aa" pos moves on by 2, past both inserted letters.
        if (resumeAfter) pos += replacement.size();
    }
}

}  // namespace scalelink::records
