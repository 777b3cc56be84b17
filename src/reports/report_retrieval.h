// ProcStrStream_Report: sales reports over a line.
#pragma once

#include "line/line.h"

#include <scalelink/scalelink.h>

#include <span>
#include <string_view>

namespace scalelink {

// Reads the report named reportName (READ: one record number, READ GE: a
// range) over its report indexes, one report record per exchange, and
// delivers each accepted reply text to the line's record callback. text is
// the parameter line "lower<d>upper<d><d>selector" at fieldDelimiter (zero
// terminated, not null); a text or buffer whose data() is null is absent.
// Returns the last exchange's result, -100 when the line was deactivated or
// retired (CLine::MayGoOn, checked before each exchange), 0 for an unknown
// name or another operation, 1 when no exchange was due, -1 for an unknown
// type or line.
int RetrieveReport(const CMDHEADER& command, std::string_view reportName, std::string_view text,
                   std::span<unsigned char> binOut, std::span<char> textOut, int handle, const char* fieldDelimiter);

// As above on a line the caller holds: every exchange goes to that line.
int RetrieveReport(const CMDHEADER& command, std::string_view reportName, std::string_view text,
                   std::span<unsigned char> binOut, std::span<char> textOut, CLine& line, const char* fieldDelimiter);

}  // namespace scalelink
