// A fleet file names a chain's scales, one to a line:
//
//   # name     line description    tags
//   deli-1     n:127.0.0.1:5601     store12,deli
//   n:127.0.0.1:5602
//
// A name is letters, digits, ".", "_" and "-" (not starting with "."); a line
// without one names its scale by ADDRESS:PORT. Tags are joined by commas.
// Blank lines and lines starting with "#" are skipped; a "#" after the
// fields starts a comment too.
#pragma once

#include "base/line_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// Reads the scales of the file at path; with selectors given, only those
// with one of them as a tag or as their name. False with error set, naming
// PATH:LINE, when a line is malformed, a name or a scale comes twice, the
// file cannot be read, or nothing is selected.
bool ReadFleetFile(const std::string& path, const std::vector<std::string>& selectors, std::vector<LineSpec>& out,
                   std::string& error);

// True when name is usable as a scale name (and so as a directory name).
bool IsScaleName(std::string_view name);

}  // namespace scalelink::tool
