#include "protocol/name_tables.h"

#include <cstdint>

namespace scalelink {
namespace {

struct TypeName {
    int32_t typeCode;
    int32_t reportIndexCount;  // how many report indexes retrieval walks
    int32_t firstReportIndex;  // the first of them
    uint8_t singleStep;        // retrieval reads one record number per index
    uint8_t reportFlag;        // 1 exactly for the report types
    std::string_view name;     // literal: data() is zero-terminated
};

// Scan order matters: 283 appears twice, and a lookup by code finds "PLU Total Report".
constexpr TypeName kTypeNames[] = {
    {207, 0, 0, 0, 0, "PLU"},
    {209, 0, 0, 0, 0, "Extra Text"},
    {220, 0, 0, 0, 0, "Advertisement"},
    {216, 0, 0, 0, 0, "Preset Key"},
    {219, 0, 0, 0, 0, "Date Text"},
    {214, 0, 0, 0, 0, "Barcode"},
    {213, 0, 0, 0, 0, "Run Message"},
    {215, 0, 0, 0, 0, "Tare"},
    {243, 0, 0, 0, 0, "Default Label"},
    {210, 0, 0, 0, 0, "Group"},
    {208, 0, 0, 0, 0, "PLU Label"},
    {204, 0, 0, 0, 0, "Vendor"},
    {218, 0, 0, 0, 0, "Tax Rate"},
    {221, 0, 0, 0, 0, "Discount"},
    {212, 0, 0, 0, 0, "Store Name"},
    {233, 0, 0, 0, 0, "Keyboard Config"},
    {211, 0, 0, 0, 0, "Head and Foot"},
    {802, 0, 0, 0, 0, "BRAM"},
    {224, 0, 0, 0, 0, "Special Offer Price"},
    {283, 1, 1, 0, 1, "PLU Total Report"},
    {283, 1, 2, 0, 1, "Non-PLU Report"},
    {284, 5, 1, 0, 1, "Discount Report"},
    {282, 1, 1, 1, 1, "Plu Sale Report"},
    {291, 1, 1, 0, 1, "Vendor Report"},
    {290, 4, 1, 0, 1, "Cancel Report"},
    {287, 1, 1, 0, 1, "Time Report"},
    {285, 1, 1, 0, 1, "Department Report"},
    {286, 1, 1, 0, 1, "Depart Time Report"},
    {288, 1, 1, 0, 1, "CheckOut Report"},
    {293, 1, 1, 1, 1, "Day-Time Report"},
    {294, 1, 1, 1, 1, "Month-Time Report"},
    {295, 1, 1, 1, 1, "Year-Time Report"},
};

struct OperationName {
    int32_t code;
    std::string_view name;
};

constexpr OperationName kOperationNames[] = {
    {0, "WRITE"},   {1, "DELETE"}, {2, "READ"},     {3, "READ GE"},    {4, "READ LE"},
    {5, "READ G"},  {6, "READ L"}, {7, "READ ALL"}, {8, "DELETE ALL"},
};

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

constexpr const TypeName* FindByName(std::string_view name)
{
    for (const TypeName& entry : kTypeNames)
        if (SameName(entry.name, name)) return &entry;
    return nullptr;
}

constexpr const TypeName* FindByCode(int typeCode)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.typeCode == typeCode) return &entry;
    return nullptr;
}

// A column of the first entry named name, 0 when there is none.
template <class Column>
int ColumnByName(std::string_view name, Column TypeName::*column)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr ? static_cast<int>(entry->*column) : 0;
}

static_assert(FindByCode(283)->firstReportIndex == 1, "283 by code finds the PLU total entry");

}  // namespace

int TypeCodeByName(std::string_view name)
{
    const TypeName* entry = FindByName(name);
    return entry != nullptr ? entry->typeCode : -1;
}

int ReportFlagByName(std::string_view name) { return ColumnByName(name, &TypeName::reportFlag); }

int ReportFlagByCode(int typeCode)
{
    const TypeName* entry = FindByCode(typeCode);
    return entry != nullptr ? entry->reportFlag : 0;
}

int ReportIndexCountByName(std::string_view name) { return ColumnByName(name, &TypeName::reportIndexCount); }

int FirstReportIndexByName(std::string_view name) { return ColumnByName(name, &TypeName::firstReportIndex); }

int SingleStepByName(std::string_view name) { return ColumnByName(name, &TypeName::singleStep); }

int OperationCodeByName(std::string_view name)
{
    for (const OperationName& entry : kOperationNames)
        if (SameName(entry.name, name)) return entry.code;
    return -1;
}

const char* TypeNameByCode(int typeCode)
{
    const TypeName* entry = FindByCode(typeCode);
    return entry != nullptr ? entry->name.data() : nullptr;
}

}  // namespace scalelink
