// Report lines as the program prints them: comma-separated lines split into
// cells and printed as a table with aligned columns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// The fields of a line split at ",".
std::vector<std::string> SplitFields(std::string_view line);

// Terminal columns that text takes: UTF-8 decoded, the wide East Asian
// characters counted twice; any byte that is not part of a UTF-8 character
// counts as one column.
size_t DisplayWidth(std::string_view text);

// The lines with every column padded to its widest cell (numbers
// right-aligned, text left-aligned), two blanks between columns.
std::vector<std::string> FormatTable(const std::vector<std::string>& lines, const std::string& indent = "");

// Prints FormatTable's lines, each ending in "\n".
void PrintTable(std::FILE* out, const std::vector<std::string>& lines, const std::string& indent = "");

}  // namespace scalelink::tool
