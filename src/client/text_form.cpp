#include "client/text_form.h"

#include <algorithm>

namespace scalelink::client {
namespace {

using catalogue::FieldInfo;
using catalogue::FieldKind;
using catalogue::Fill;
using catalogue::Print;

int Columns(const catalogue::TypeInfo& type, bool byTextIn)
{
    int columns = 0;
    for (const FieldInfo& f : type.fields) columns = std::max(columns, (byTextIn ? f.textIn : f.textOut) + 1);
    return columns;
}

// The text at position column of the line (by textIn or textOut) is read by a
// hook that takes the rest of the line.
bool TakesRest(const catalogue::TypeInfo& type, int column, bool byTextIn)
{
    for (const FieldInfo& f : type.fields)
        if ((byTextIn ? f.textIn : f.textOut) == column)
            return f.kind == FieldKind::Text && (byTextIn ? f.fill == Fill::Hook : f.print == Print::Hook);
    return false;
}

}  // namespace

int PushColumns(const catalogue::TypeInfo& type) { return Columns(type, true); }

std::vector<std::string_view> SplitFields(const catalogue::TypeInfo& type, std::string_view line,
                                          const std::string& delimiter, bool byTextIn)
{
    const int columns = Columns(type, byTextIn);
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const bool rest = static_cast<int>(fields.size()) + 1 == columns && TakesRest(type, columns - 1, byTextIn);
        const size_t end = rest ? std::string_view::npos : line.find(delimiter, start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + delimiter.size();
    }
}

bool PushForm(const catalogue::TypeInfo& type, std::string_view printed, const std::string& delimiter,
              std::string& out, std::string& why)
{
    if (printed.ends_with("\n")) printed.remove_suffix(1);
    if (printed.ends_with("\r")) printed.remove_suffix(1);
    const int outColumns = Columns(type, false);
    const std::vector<std::string_view> shown = SplitFields(type, printed, delimiter, false);
    if (printed.find_first_of("\r\n") != std::string_view::npos || static_cast<int>(shown.size()) != outColumns) {
        why = "a record's text holds the delimiter \"" + delimiter +
              "\" or a line break, so its line would not push back; choose another delimiter";
        return false;
    }
    out.clear();
    const int inColumns = PushColumns(type);
    for (int column = 0; column < inColumns; ++column) {
        if (column > 0) out += delimiter;
        const FieldInfo* read = nullptr;
        const FieldInfo* printedOnly = nullptr;
        for (const FieldInfo& f : type.fields) {
            if (f.textIn == column) read = &f;
            if (f.textIn < 0 && f.textOut == column) printedOnly = &f;
        }
        if (read == nullptr) {
            // Nothing reads this position: what the library prints there, if
            // it prints a field that is not read at all.
            if (printedOnly != nullptr) out += shown[static_cast<size_t>(column)];
            continue;
        }
        if (read->textOut < 0) continue;
        const std::string_view value = shown[static_cast<size_t>(read->textOut)];
        if (read->print == Print::Equals)
            out += value == "1" ? std::to_string(read->value) : std::string("0");  // the byte that prints 1
        else
            out += value;
    }
    return true;
}

void PushFields(const catalogue::TypeInfo& type, std::string_view pushLine, const std::string& delimiter,
                std::vector<catalogue::FieldInfo>& fields, std::vector<std::string_view>& values)
{
    const std::vector<std::string_view> all = SplitFields(type, pushLine, delimiter, true);
    fields.clear();
    values.clear();
    for (int column = 0; column < PushColumns(type); ++column)
        for (const FieldInfo& f : type.fields)
            if (f.textIn == column) {
                fields.push_back(f);
                values.push_back(static_cast<size_t>(column) < all.size() ? all[static_cast<size_t>(column)]
                                                                           : std::string_view());
            }
}

std::vector<catalogue::FieldInfo> ReportFields(const catalogue::TypeInfo& type)
{
    std::vector<FieldInfo> fields;
    for (int column = 0; column < Columns(type, false); ++column)
        for (const FieldInfo& f : type.fields)
            if (f.textOut == column) fields.push_back(f);
    return fields;
}

bool ReportValues(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                  std::vector<std::string_view>& values, std::string& why)
{
    const std::vector<std::string_view> shown = SplitFields(type, line, delimiter, false);
    values.clear();
    for (size_t column = 0; column < shown.size(); ++column) {
        const FieldInfo* named = nullptr;
        for (const FieldInfo& f : type.fields)
            if (f.textOut == static_cast<int>(column)) named = &f;
        if (named != nullptr) {
            values.push_back(shown[column]);
        } else if (!shown[column].empty()) {
            why = "a line of the " + std::string(type.name) + " holds \"" + std::string(shown[column]) +
                  "\" in column " + std::to_string(column + 1) +
                  ", where the report has no field (a text holding \"" + delimiter +
                  "\"?); --format text prints the lines as they are";
            return false;
        }
    }
    return true;
}

}  // namespace scalelink::client
