// The CSV and JSON Lines writers, read back with a CSV reader and a JSON
// parser.
#include "output/record_formats.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using scalelink::tool::FieldInfo;
using scalelink::tool::FieldKind;

// RFC 4180 records of text: quoted fields may hold commas, quotes (doubled)
// and line breaks; records end in "\n" or "\r\n".
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    // Starts with one record holding one empty field, so back().back() is valid from the first
    // character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken afresh for each character, because adding a field or a record below may move the
        // vectors' contents and leave an earlier reference dangling.
        std::string& field = records.back().back();
        if (quoted) {
            // The character after a quote is looked at before the quote is judged: a pair is one
            // quote of text and both are consumed, a single one closes the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // Only a "\r" before a "\n" gets here; a lone one is kept as text. Its "\n" is skipped
            // so that the pair ends one record, not two.
            if (c == '\r') ++i;
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The final line break has already opened another record, which is dropped if it is still one
    // empty field. Text without a final break keeps its last record, and empty text gives none.
    if (records.back() == std::vector<std::string>(1)) records.pop_back();
    return records;
}

const FieldInfo kFields[] = {
    {"plu_number", FieldKind::Integer, 0, 0, 0, 999999, 0, 0},
    {"unit_price", FieldKind::Decimal, 3, 3, 0, 99999999, 2, 0},
    {"name1", FieldKind::Text, 13, 13, 0, 0, 0, 40},
    {"barcode", FieldKind::Code, 1, 1, 0, 0, 0, 0},
    {"weighed", FieldKind::Flag, 6, 6, 0, 1, 0, 0},
};

TEST(RecordFormats, CsvQuotesWhatNeedsItAndReadsBack)
{
    const std::vector<std::vector<std::string_view>> rows = {
        {"1", "12.50", "Apples", "2000001000017", "1"},
        {"2", "3", "Fish, fresh", "0001", "0"},
        {"3", "", "say \"cheese\"", "", ""},
        {"4", "0.99", "two\nlines", "x\r\ny", "1"},
        {"5", "1", "苹果 富士", ",", "\""},
    };
    std::string text = scalelink::tool::CsvHeader(kFields);
    for (const auto& row : rows) text += scalelink::tool::CsvRow(row);
    EXPECT_EQ(scalelink::tool::CsvRow(rows[1]), "2,3,\"Fish, fresh\",0001,0\n");
    EXPECT_EQ(scalelink::tool::CsvRow(rows[2]), "3,,\"say \"\"cheese\"\"\",,\n");
    EXPECT_EQ(scalelink::tool::CsvRow(rows[0], "\r\n"), "1,12.50,Apples,2000001000017,1\r\n");

    const auto read = ReadCsv(text);
    // Line breaks inside quoted fields must not count as record ends: the fourth row has two of
    // them and still reads back as one record.
    ASSERT_EQ(read.size(), rows.size() + 1);
    EXPECT_EQ(read[0], (std::vector<std::string>{"plu_number", "unit_price", "name1", "barcode", "weighed"}));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(read[i + 1], std::vector<std::string>(rows[i].begin(), rows[i].end())) << i;
}

TEST(RecordFormats, JsonLinesHoldNumbersAsNumbers)
{
    const std::vector<std::string_view> values = {"42", "12.50", "Fish \"fresh\"\n", "0001", "1"};
    const std::string line = scalelink::tool::JsonLine(kFields, values);
    ASSERT_EQ(line.back(), '\n');
    // The value of name1 ends in a line break. It must come out escaped, or one record would span
    // two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["plu_number"], 42);
    EXPECT_TRUE(json["plu_number"].is_number_integer());
    EXPECT_DOUBLE_EQ(json["unit_price"].get<double>(), 12.5);
    EXPECT_EQ(json["name1"], "Fish \"fresh\"\n");
    EXPECT_EQ(json["barcode"], "0001");  // digits kept as text
    EXPECT_EQ(json["weighed"], 1);
    // Keys in field order.
    EXPECT_EQ(line.rfind("{\"plu_number\":42,\"unit_price\":12.5,", 0), 0u) << line;

    // What is not a number stays a string; a missing value is null; bytes
    // that are not UTF-8 do not break the line.
    const std::vector<std::string_view> odd = {"-7", "nan", "\xff\xfe"};
    // Three values for five fields: barcode and weighed get none and become null. The bytes FF and
    // FE are each replaced by U+FFFD, which is EF BF BD in UTF-8.
    const auto parsed = nlohmann::json::parse(scalelink::tool::JsonLine(kFields, odd));
    EXPECT_EQ(parsed["plu_number"], -7);
    EXPECT_EQ(parsed["unit_price"], "nan");
    EXPECT_EQ(parsed["name1"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(parsed["barcode"].is_null());
    EXPECT_TRUE(parsed["weighed"].is_null());
}

}  // namespace
