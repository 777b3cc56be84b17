// Small input files read whole (fleet files, line lists): a regular file
// only, of a bounded size, so that a device, a FIFO, a directory or a huge
// file is refused at once with a message naming its path; a UTF-8
// byte-order mark at the start is dropped, and a UTF-16 one refused.
#pragma once

#include <cstddef>
#include <string>

namespace scalelink::tool {

// No fleet file or line list is longer: 100,000 scales take about 6 MB.
constexpr size_t kMaxListFileBytes = 16 * 1024 * 1024;

// Reads the file at path into text. what names the file in messages ("the
// fleet file"): false with error "cannot read WHAT \"PATH\": REASON".
bool ReadInputFile(const std::string& path, const std::string& what, size_t maxBytes, std::string& text,
                   std::string& error);

}  // namespace scalelink::tool
