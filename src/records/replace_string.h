// Replacing every occurrence of a text by another (the ReplaceString export).
#pragma once

#include <string>
#include <string_view>

namespace scalelink::records {

// text with every occurrence of find replaced by replacement. The scan
// resumes at the start of each inserted replacement, so a replacement and the
// bytes after it can form a new occurrence ("abb", "ab", "a" gives "a"). When
// the replacement itself contains find, resuming there would never end, so
// the scan resumes after it instead. An empty find changes nothing.
std::string ReplaceAll(std::string text, std::string_view find, std::string_view replacement);

}  // namespace scalelink::records
