// The command vocabulary: the record type name table and the operation name
// table, both immutable static data.
//
// Every lookup by name ignores the case of ASCII letters, otherwise compares
// the whole name byte by byte, and takes the first matching entry in table
// order. Lookups may run on any number of threads at once.
#pragma once

#include <string_view>

namespace scalelink {

// Type code of the record type name, or -1 when the name is not in the table.
int TypeCodeByName(std::string_view name);

// Report flag (1 for report types, else 0) of the name; 0 when absent.
int ReportFlagByName(std::string_view name);

// Report flag of the first entry with that type code; 0 when absent.
int ReportFlagByCode(int typeCode);

// Report retrieval parameters of the name; 0 when absent (and for every
// master-data type).
int ReportIndexCountByName(std::string_view name);
int FirstReportIndexByName(std::string_view name);
int SingleStepByName(std::string_view name);

// Operation code (0 "WRITE" to 8 "DELETE ALL") of the name; -1 when absent.
int OperationCodeByName(std::string_view name);

// Name of the first entry with that type code (static storage, zero
// terminated), or nullptr when absent.
const char* TypeNameByCode(int typeCode);

}  // namespace scalelink
