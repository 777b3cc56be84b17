// Record types and sales reports as users name them: in any letter case,
// with "-", "_" or " " alike, or by their type code.
#pragma once

#include "input/converter_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// A master-data or memory type with converters; null when none is named.
const ConverterEntry* FindRecordType(std::string_view name);

struct ReportType {
    std::string name;  // as the library's name table spells it
    int code = 0;
};

// A sales report; false when none is named. A code names the report that
// the name table gives for it ("283": "PLU Total Report"; "Non-PLU Report",
// which shares 283, only by name).
bool FindReport(std::string_view name, ReportType& out);

// The names, quoted, for help texts and completion.
std::vector<std::string> RecordTypeNames(bool withMemory);
std::vector<std::string> ReportNames();

// The name with blanks as "-", as completion offers it ("Extra-Text").
std::string DashedName(std::string_view name);

}  // namespace scalelink::tool
