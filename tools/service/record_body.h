// Records in the API's bodies, as JSON objects (the field names of the push
// form, as pull --format json prints them) or CSV with a header row of those
// names, turned into the push form's text lines that every front end checks
// the same way (input/record_check.h) before anything reaches a scale; and
// back, a pulled push line as a JSON object.
#pragma once

#include "input/converter_table.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// The delimiter of the lines made here: no text a scale shows holds it.
inline const std::string kBodyDelimiter = "\x1f";

// {"records":[{field: value, ...}, ...]}: one line per object. A field not
// of the type, a value that is not a string, number, boolean or null, or a
// value holding a control character is refused with why naming the record
// (from 1) and field. A missing field is empty.
bool JsonRecordLines(const ConverterEntry& type, const nlohmann::json& body, std::vector<std::string>& lines,
                     std::string& why);
// RFC 4180 CSV, the first row naming the fields (any order, a subset).
bool CsvRecordLines(const ConverterEntry& type, std::string_view body, std::vector<std::string>& lines,
                    std::string& why);
// Every line through the program's strict checks (CheckRecordLine, not
// lenient); why names the record (from 1) and field at fault.
bool CheckBodyLines(const ConverterEntry& type, const std::vector<std::string>& lines, std::string& why);
// A push line (fields joined by delimiter) as a JSON object.
nlohmann::json RecordObject(const ConverterEntry& type, std::string_view pushLine, const std::string& delimiter);

}  // namespace scalelink::tool
