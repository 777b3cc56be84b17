// The catalogue of record types: for each type that can be exchanged its
// code, names, kind, sizes, key, converter export name and the layout of its
// fields. It is the one place these facts live; the record type table, the
// command vocabulary, the program's type list and the simulator derive from
// it, and tools/catalogue writes from it docs/records.md, the bindings'
// catalogue.json and include/scalelink/scalelink_types.inc, the list the
// converter exports are declared and defined from.
// Read-only static data, safe on any thread.
#pragma once

#include "protocol/record_types.h"
#include "records/field_layout.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace scalelink::catalogue {

enum class TypeKind { MasterData, Report, Memory };

// What report retrieval reads for a report name: report indexes
// firstIndex to firstIndex + indexCount - 1, and whether each index reads a
// single record number.
struct ReportRun {
    int indexCount = 0;
    int firstIndex = 0;
    bool singleStep = false;
};

struct TypeInfo {
    int code;                          // the record type code
    std::string_view name;             // the type's name as the command vocabulary spells it
    TypeKind kind;
    uint32_t recordSize[2];            // bytes per record in layout A and layout B (reports: the reply)
    std::span<const FieldInfo> fields;  // in the order of the printed line (reports: reply columns)

    // Further facts of the type.
    uint32_t requestSize;                      // bytes StrToBin writes (reports: the request)
    std::span<const FieldInfo> requestFields;  // reports: the fields of the request line; else empty
    int keyWidth;                              // bytes of the key at the start of a record; 0: none
    int recordsPerPacket;
    int keyStep;                               // key (BRAM: address) advance of a ranged read
    ReportRun report;                          // report retrieval under name
    std::string_view alias;                    // a second name of the type, with its own run
    ReportRun aliasReport;
    const records::RecordLayout* layout;       // what the converters read and print (reports: the reply)
    RECTYPEINFO exchange;                      // the type's row of the record type table
    std::string_view exportName;               // the converters are StrToBin<exportName>, BinToStr<exportName>
    bool secondFamilyStub;                     // StrToBin<exportName>_ZEMA and BinToStr..._ZEMA exist too
};

std::span<const TypeInfo> Types();
const TypeInfo* FindType(int code);  // null if none
// Names in any case, '-', '_' or ' ' alike, or the decimal code; null if
// none. The alias finds its type too.
const TypeInfo* FindTypeByName(std::string_view name);

// The kind of the type of code is Report.
bool IsReportType(int code);

// A name of the command vocabulary with its type: the names of all types in
// catalogue order, each alias after its type's name.
struct TypeName {
    std::string_view name;
    const TypeInfo* type;
    ReportRun report;
};
std::span<const TypeName> Names();

}  // namespace scalelink::catalogue
