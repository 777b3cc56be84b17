/*
 * Turns comma-separated report lines into aligned text columns. Each line is split into cells, the
 * widest cell of every column is measured in terminal columns rather than bytes, and only then are
 * the rows padded, so all lines must be in hand before the first is printed. PrintTable writes
 * what FormatTable returns.
 */
#include "report_table.h"

#include <algorithm>

namespace scalelink::tool {
namespace {

// At least one digit is required, so "-" or an empty cell stays left-aligned, while "-12.05" and
// "10:30" go right.
bool Numeric(const std::string& s)
{
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != ':')
            return false;
    }
    return digit;
}

bool WideCodePoint(uint32_t cp)
{
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

// Quotes have no special meaning here. Empty cells are kept: "a,,b" gives three, "a," two and an
// empty line one.
std::vector<std::string> SplitFields(std::string_view line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = line.find(',', start)) != std::string_view::npos; start = at + 1)
        fields.emplace_back(line.substr(start, at - start));
    fields.emplace_back(line.substr(start));
    return fields;
}

size_t DisplayWidth(std::string_view text)
{
    size_t columns = 0;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = length != 0 && at + length <= text.size();
        // The mask keeps the lead byte's payload bits: E4 B8 AD starts as 4, becomes 0x138, then
        // U+4E2D, which takes two columns.
        uint32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (size_t i = 1; valid && i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xC0) == 0x80;
            cp = cp << 6 | (next & 0x3F);
        }
        // Only one byte is skipped, so decoding picks up again at the very next byte.
        if (!valid) {
            ++columns;
            ++at;
            continue;
        }
        columns += WideCodePoint(cp) ? 2 : 1;
        at += length;
    }
    return columns;
}

std::vector<std::string> FormatTable(const std::vector<std::string>& lines, const std::string& indent)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<size_t> widths;
    for (const std::string& l : lines) {
        rows.push_back(SplitFields(l));
        if (widths.size() < rows.back().size()) widths.resize(rows.back().size(), 0);
        for (size_t i = 0; i < rows.back().size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(rows.back()[i]));
    }
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string text = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            // widths holds the maximum over this same column, so the subtraction cannot go below
            // zero.
            const std::string pad(widths[i] - DisplayWidth(row[i]), ' ');
            text += (i ? "  " : "") + (Numeric(row[i]) ? pad + row[i] : row[i] + pad);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back(std::move(text));
    }
    return out;
}

void PrintTable(std::FILE* out, const std::vector<std::string>& lines, const std::string& indent)
{
    for (const std::string& text : FormatTable(lines, indent)) std::fprintf(out, "%s\n", text.c_str());
}

}  // namespace scalelink::tool
