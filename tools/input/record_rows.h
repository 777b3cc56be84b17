// The records of an input file in any of the forms pull prints: text lines
// (fields where push reads them), CSV (a header row of field names in any
// order, then a row per record, RFC 4180 quoting) or JSON Lines (an object
// per line, the field names as keys). Each record comes out in the push form
// that the shared line check (input/record_check.h) and the converters read.
#pragma once

#include "input/converter_table.h"
#include "input/text_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

struct InputFormat {
    enum Kind { Text, Csv, Json } kind = Text;
    std::string delimiter = ",";  // text: the field delimiter; CSV: one character
    bool decimalComma = false;    // CSV: decimals are written "12,50"

    // The delimiter of the push-form records a RecordReader gives: text's
    // own; for CSV and JSON a control character no value may hold, so that
    // a value can hold any text.
    std::string RecordDelimiter() const { return kind == Text ? delimiter : "\x1f"; }
};

// Parses "text", "csv" or "json" with the delimiter and the decimal comma
// into format; false with why set for a name or a combination that does not
// go ("--decimal-comma is for --format csv").
bool ParseInputFormat(const std::string& name, const std::string& delimiter, bool decimalComma,
                      InputFormat& format, std::string& why);

// Reads the records of a file of one master type from its start, in constant
// memory (a CSV or JSON record is at most kMaxLineBytes).
class RecordReader {
public:
    RecordReader(const TextFile& file, const catalogue::TypeInfo& type, const InputFormat& format);

    // The next record in the push form, valid until the next call; false at
    // the end of the file or with Error() set.
    bool Next(std::string_view& record);
    // The line of the file the record starts on (1 for the first).
    size_t Number() const { return number_; }
    // Why Next failed, naming the file and line ("FILE:LINE: ..."); empty at
    // the end of the file.
    const std::string& Error() const { return error_; }

private:
    bool NextCsvRow(std::vector<std::string>& values);
    bool ReadHeader();
    bool FromCsv(std::string_view& record);
    bool FromJson(std::string_view& record);
    bool Fail(size_t line, const std::string& why);
    // Puts value into the push form's column of field; false with error set.
    bool Place(const catalogue::FieldInfo& field, std::string value, std::vector<std::string>& columns,
               std::vector<bool>& given, size_t line);
    bool Join(std::vector<std::string>& columns, const std::vector<bool>& given, std::string_view& record);
    int Peek();
    int Take();

    const TextFile& file_;
    const catalogue::TypeInfo& type_;
    InputFormat format_;
    LineReader lines_;
    std::vector<catalogue::FieldInfo> fields_;   // of the push form, with textIn set
    std::vector<const catalogue::FieldInfo*> header_;  // CSV: the field of each column
    bool headerRead_ = false;
    std::string record_;
    size_t number_ = 0;
    std::string error_;
    // CSV's bytes.
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    int64_t offset_ = 0;
    bool eof_ = false, first_ = true;
    size_t line_ = 1;  // of the next byte
};

}  // namespace scalelink::tool
