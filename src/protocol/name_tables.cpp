/*
 * Translates between the names and the codes of record types and operations. Record type names are
 * looked up through FindByName in the catalogue's vocabulary, type codes go straight to the
 * catalogue, and operation names come from a table held here. None of these lookups asks whether
 * FillRecordTypeTable has run.
 */
#include "protocol/name_tables.h"

#include "protocol/catalogue.h"
#include "records/names.h"

#include <algorithm>
#include <cstdint>

namespace scalelink {
namespace {

using catalogue::TypeName;

struct OperationName {
    int32_t code;
    std::string_view name;
};

// The code travels in the low four bits of wCtrl, so a new operation must stay within 0 to 15.
constexpr OperationName kOperationNames[] = {
    {0, "WRITE"},   {1, "DELETE"}, {2, "READ"},     {3, "READ GE"},    {4, "READ LE"},
    {5, "READ G"},  {6, "READ L"}, {7, "READ ALL"}, {8, "DELETE ALL"},
};

// The first name of the vocabulary equal to name; the catalogue lists a
// type's alias after its name, so a lookup by code finds the name.
const TypeName* FindByName(std::string_view name)
{
    for (const TypeName& entry : catalogue::Names())
        if (SameName(entry.name, name)) return &entry;
    return nullptr;
}

// Accepts null, so an unknown name counts as no report type.
bool IsReport(const TypeName* entry) { return entry != nullptr && entry->type->kind == catalogue::TypeKind::Report; }

}  // namespace

int TypeCodeByName(std::string_view name)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr ? entry->type->code : -1;
}

int ReportFlagByName(std::string_view name) { return IsReport(FindByName(name)) ? 1 : 0; }

int ReportFlagByCode(int typeCode) { return catalogue::IsReportType(typeCode) ? 1 : 0; }

int ReportIndexCountByName(std::string_view name)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr ? entry->report.indexCount : 0;
}

int FirstReportIndexByName(std::string_view name)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr ? entry->report.firstIndex : 0;
}

int SingleStepByName(std::string_view name)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr && entry->report.singleStep ? 1 : 0;
}

int OperationCodeByName(std::string_view name)
{
    for (const OperationName& entry : kOperationNames)
        if (SameName(entry.name, name)) return entry.code;
    return -1;
}

const char* TypeNameByCode(int typeCode)
{
    const catalogue::TypeInfo* type = catalogue::FindType(typeCode);
    // Passing on data() drops the view's length, so catalogue names must be zero-terminated.
    return type != nullptr ? type->name.data() : nullptr;
}

}  // namespace scalelink
