/*
 * Reads the table of refused lines from a tab-separated file, and builds lines that the library
 * accepts from its own field catalogue. Each table row is split at its first two tabs and its
 * escapes become raw bytes. A sample line gets one value per text column, joined in column order,
 * and is then put through the library's line check. If the check's message asks for a font tag,
 * the line is built once more with that tag before each text field.
 */
#include "support/front_end_cases.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace scalelink::test {

std::vector<BadLine> BadLines()
{
    std::ifstream in(SCALELINK_SOURCE_DIR "/tests/data/bad_lines.tsv");
    EXPECT_TRUE(in.good()) << "tests/data/bad_lines.tsv";
    std::vector<BadLine> rows;
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row[0] == '#') continue;
        // With no tab in the row, a + 1 wraps to 0 and the second search fails as well, so both
        // ends are npos.
        const size_t a = row.find('\t'), b = row.find('\t', a + 1);
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos) << row;
        if (a == std::string::npos || b == std::string::npos) continue;
        BadLine bad{row.substr(0, a), "", row.substr(b + 1)};
        const std::string escaped = row.substr(a + 1, b - a - 1);
        for (size_t i = 0; i < escaped.size(); ++i) {
            // An escape needs two characters after its \x, so a cut-off "\x4" at the end is copied
            // as it stands.
            if (escaped.compare(i, 2, "\\x") == 0 && i + 3 < escaped.size()) {
                bad.line += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                bad.line += escaped[i];
            }
        }
        rows.push_back(bad);
    }
    EXPECT_FALSE(rows.empty());
    return rows;
}

namespace {

std::string MakeLine(int typeCode, unsigned key, const std::string& delimiter, const std::string& textStart)
{
    const scalelink_type* type = nullptr;
    for (int i = 0; i < scalelink_type_count(); ++i)
        if (scalelink_type_at(i)->code == typeCode) type = scalelink_type_at(i);
    EXPECT_NE(type, nullptr) << typeCode;
    if (type == nullptr) return {};
    std::map<int, std::string> columns;
    for (int i = 0; i < type->field_count; ++i) {
        const scalelink_field* f = scalelink_field_at(typeCode, i);
        if (f->column < 0) continue;
        // A value of its own per field, within the field's range.
        const int64_t wanted = f->column == 0 ? static_cast<int64_t>(key) : f->column + 1;
        const int64_t v = std::clamp<int64_t>(wanted, f->min, f->max);
        std::string text;
        switch (f->kind) {
        case SCALELINK_FIELD_DECIMAL: {
            std::string digits = std::to_string(v * 7);
            if (f->places > 0) {
                // Zeros in front guarantee a digit before the point: with 2 places, 14 is padded
                // to "014" and becomes "0.14".
                digits.insert(0, static_cast<size_t>(std::max<int>(0, f->places + 1 - static_cast<int>(digits.size()))), '0');
                digits.insert(digits.size() - static_cast<size_t>(f->places), ".");
            }
            text = digits;
            break;
        }
        case SCALELINK_FIELD_TEXT:
            // The cut to max_chars applies to the generated text alone; textStart comes on top of
            // it.
            text = textStart + ("T" + std::to_string(f->column) + "é").substr(0, static_cast<size_t>(f->max_chars));
            break;
        case SCALELINK_FIELD_CODE:
            text = std::string("12345678901234567890").substr(0, static_cast<size_t>(std::min(f->max_chars, 8)));
            break;
        case SCALELINK_FIELD_FLAG:
            // Odd columns take the maximum and even ones the minimum, so flags in neighbouring
            // columns differ.
            text = std::to_string(f->column % 2 != 0 ? f->max : f->min);
            break;
        case SCALELINK_FIELD_OTHER: {
            // The first name that the delimiter does not cut.
            std::stringstream names(f->choices);
            for (std::string name; std::getline(names, name, '|');)
                if (name.find(delimiter) == std::string::npos) {
                    text = name;
                    break;
                }
            break;
        }
        default:
            text = std::to_string(v);
        }
        columns[f->column] = text;
    }
    std::string line;
    // Only columns that have a field are joined, so a gap in the column numbers leaves no empty
    // column.
    for (const auto& [column, text] : columns) line += (column == columns.begin()->first ? "" : delimiter) + text;
    return line;
}

}  // namespace

std::string SampleLine(int typeCode, unsigned key, const std::string& delimiter)
{
    std::string line = MakeLine(typeCode, key, delimiter, "");
    // Texts of segments start with their font.
    if (scalelink_check_line(typeCode, line.data(), line.size(), delimiter.c_str(), 0) != SCALELINK_OK &&
        std::string(scalelink_message(nullptr)).find("<p font=N>") != std::string::npos)
        line = MakeLine(typeCode, key, delimiter, "<p font=1>");
    EXPECT_EQ(scalelink_check_line(typeCode, line.data(), line.size(), delimiter.c_str(), 0), SCALELINK_OK)
        << line << ": " << scalelink_message(nullptr);
    return line;
}

}  // namespace scalelink::test
