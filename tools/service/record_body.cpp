#include "service/record_body.h"

#include "client/text_form.h"
#include "input/field_info.h"
#include "input/record_check.h"
#include "output/record_formats.h"

#include <map>

namespace scalelink::tool {
namespace {

std::vector<FieldInfo> Fields(const ConverterEntry& type)
{
    std::vector<FieldInfo> fields;
    std::vector<std::string_view> values;
    client::PushFields(*type.type, "", kBodyDelimiter, fields, values);
    return fields;
}

bool Clean(std::string_view value)
{
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The line of the values, each at its field's place in the push form.
std::string Line(const ConverterEntry& type, const std::vector<FieldInfo>& fields,
                 const std::vector<std::string>& values)
{
    std::vector<std::string> columns(static_cast<size_t>(client::PushColumns(*type.type)));
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].textIn >= 0 && static_cast<size_t>(fields[i].textIn) < columns.size())
            columns[static_cast<size_t>(fields[i].textIn)] = values[i];
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i == 0 ? "" : kBodyDelimiter) + columns[i];
    return line;
}

// Splits CSV into rows of fields; false with why for a bad quote.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows, std::string& why)
{
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, wasQuoted = false, any = false;
    size_t line = 1;
    auto endRow = [&] {
        if (any || !field.empty() || !row.empty()) {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
        }
        row.clear();
        field.clear();
        any = wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            if (!field.empty() || wasQuoted) {
                why = "CSV line " + std::to_string(line) + ": a quote inside an unquoted field";
                return false;
            }
            quoted = wasQuoted = any = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        } else if (c == '\n') {
            endRow();
            ++line;
        } else {
            if (wasQuoted) {
                why = "CSV line " + std::to_string(line) + ": text after a closing quote";
                return false;
            }
            field += c;
        }
    }
    if (quoted) {
        why = "CSV line " + std::to_string(line) + ": a quoted field does not end";
        return false;
    }
    endRow();
    return true;
}

}  // namespace

bool JsonRecordLines(const ConverterEntry& type, const nlohmann::json& body, std::vector<std::string>& lines,
                     std::string& why)
{
    if (!body.is_object() || !body.contains("records") || !body["records"].is_array() || body.size() != 1) {
        why = "the body is {\"records\": [...]}";
        return false;
    }
    const std::vector<FieldInfo> fields = Fields(type);
    std::map<std::string, size_t, std::less<>> place;
    for (size_t i = 0; i < fields.size(); ++i) place.emplace(std::string(fields[i].name), i);
    size_t number = 0;
    for (const nlohmann::json& record : body["records"]) {
        ++number;
        const std::string where = "record " + std::to_string(number) + ": ";
        if (!record.is_object()) {
            why = where + "a record is an object";
            return false;
        }
        std::vector<std::string> values(fields.size());
        for (const auto& [key, value] : record.items()) {
            const auto it = place.find(key);
            if (it == place.end()) {
                why = where + "no field \"" + key + "\" in a " + type.name + " record";
                return false;
            }
            std::string text;
            if (value.is_string()) text = value.get<std::string>();
            else if (value.is_number_integer() || value.is_number_unsigned()) text = value.dump();
            else if (value.is_number_float()) text = value.dump();
            else if (value.is_boolean()) text = value.get<bool>() ? "1" : "0";
            else if (!value.is_null()) {
                why = where + "field " + key + ": a value is a string, a number, a boolean or null";
                return false;
            }
            if (!Clean(text)) {
                why = where + "field " + key + ": a control character in the value";
                return false;
            }
            values[it->second] = std::move(text);
        }
        lines.push_back(Line(type, fields, values));
    }
    return true;
}

bool CsvRecordLines(const ConverterEntry& type, std::string_view body, std::vector<std::string>& lines,
                    std::string& why)
{
    std::vector<std::vector<std::string>> rows;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (!ParseCsv(body, rows, why)) return false;
    if (rows.empty()) {
        why = "the CSV has no header row";
        return false;
    }
    const std::vector<FieldInfo> fields = Fields(type);
    std::vector<size_t> columnField;
    std::vector<bool> seen(fields.size());
    for (const std::string& name : rows[0]) {
        size_t i = 0;
        while (i < fields.size() && fields[i].name != name) ++i;
        if (i == fields.size()) {
            why = "CSV header: no field \"" + name + "\" in a " + type.name + " record";
            return false;
        }
        if (seen[i]) {
            why = "CSV header: the field \"" + name + "\" comes twice";
            return false;
        }
        seen[i] = true;
        columnField.push_back(i);
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != columnField.size()) {
            why = "CSV row " + std::to_string(r) + ": " + std::to_string(rows[r].size()) + " fields, the header has " +
                  std::to_string(columnField.size());
            return false;
        }
        std::vector<std::string> values(fields.size());
        for (size_t c = 0; c < columnField.size(); ++c) {
            if (!Clean(rows[r][c])) {
                why = "CSV row " + std::to_string(r) + ": field " + std::string(fields[columnField[c]].name) +
                      ": a control character in the value";
                return false;
            }
            values[columnField[c]] = rows[r][c];
        }
        lines.push_back(Line(type, fields, values));
    }
    return true;
}

bool CheckBodyLines(const ConverterEntry& type, const std::vector<std::string>& lines, std::string& why)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string bad;
        if (!CheckRecordLine(type, lines[i], kBodyDelimiter, false, bad)) {
            why = "record " + std::to_string(i + 1) + ": " + bad;
            return false;
        }
    }
    return true;
}

nlohmann::json RecordObject(const ConverterEntry& type, std::string_view pushLine, const std::string& delimiter)
{
    std::vector<FieldInfo> fields;
    std::vector<std::string_view> values;
    client::PushFields(*type.type, pushLine, delimiter, fields, values);
    return nlohmann::json::parse(JsonLine(fields, values));
}

}  // namespace scalelink::tool
