// The program's text form of a record: the line push reads, with every field
// at the position its type's StrToBin reads it from (textIn). The library's
// BinToStr prints some fields elsewhere (textOut) and some values in another
// form; PushForm maps a printed line to the push form by the catalogue, so
// that a pulled line pushed back stores the same record.
#pragma once

#include "protocol/catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace scalelink::client {

// Columns of the push form: one past the largest textIn.
int PushColumns(const catalogue::TypeInfo& type);

// Splits line at delimiter into at most columns fields; a text that a hook
// reads as the rest of the line (extra text) keeps the delimiters in it when
// it is the last field.
std::vector<std::string_view> SplitFields(const catalogue::TypeInfo& type, std::string_view line,
                                          const std::string& delimiter, bool byTextIn);

// printed: one record as BinToStr prints it (its line end may follow).
// Fills out with the push form, without a line end. False with why set when
// the printed line has not the type's columns (a text holding the delimiter
// or a line break).
bool PushForm(const catalogue::TypeInfo& type, std::string_view printed, const std::string& delimiter,
              std::string& out, std::string& why);

// The values of the push form's fields that hold data (textIn set), in
// textIn order, for CSV and JSON; fields receives the fields they belong to.
void PushFields(const catalogue::TypeInfo& type, std::string_view pushLine, const std::string& delimiter,
                std::vector<catalogue::FieldInfo>& fields, std::vector<std::string_view>& values);

// The fields of a report line as the library prints it (by textOut), in
// printed order, for CSV and JSON: the report prefix (lead, selector,
// report_index) and the report's columns.
std::vector<catalogue::FieldInfo> ReportFields(const catalogue::TypeInfo& type);

// The values of line for the fields ReportFields gives; a line that ends
// early leaves the rest out (fewer values). Columns that no field names must
// be empty: false with why set when one holds a value (a text that holds the
// delimiter).
bool ReportValues(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                  std::vector<std::string_view>& values, std::string& why);

}  // namespace scalelink::client
