// Batch files against one open line: text batch files of record lines,
// optionally headed by a section header line, and packet files of command
// headers and binary records.
#pragma once

#include "line/line.h"

#include <scalelink/scalelink.h>

#include <span>
#include <string_view>

namespace scalelink {

// Reads a report section of a text batch file: report retrieval, which the
// layer above provides (the signature of RetrieveReport).
using ReportReader = int (*)(const CMDHEADER& command, std::string_view reportName, std::string_view text,
                             std::span<unsigned char> binOut, std::span<char> textOut, CLine& line,
                             const char* fieldDelimiter);

// LoadTxtFile: sets the line's scale type, then runs the file. fileMode 1
// skips the first line, 3 reads a "D:A" first line as delete-all PLU, 4
// reads a section header line. Returns 0 after a WRITE load, the command's
// result otherwise, negative on failure (-1 when the file cannot be opened
// or the line is unknown). A section that reads a report type goes to
// readReport (-1 when it is null).
int LoadText(const char* fileName, int handle, int scaleType, int fileMode, ReportReader readReport);

// LoadBinFile: sends each command header of a packet file (fileKind 6) with
// the records that follow it, one exchange each. 0 at the end of the file
// and for another file kind; -1 when the file cannot be opened or the line is
// unknown, or the line was deactivated; -100 when the line was retired.
// Both loads send only on the line they found when they began. LoadBinFile
// goes on past a failed exchange; with stopAtFailure the first one ends the
// load with its result (the client layer's load).
int LoadPackets(const char* fileName, int handle, int fileKind, bool stopAtFailure = false);

// ProcFile: fills the record type table, then LoadPackets (fileMode 0, value
// the file kind) or LoadText (value the scale type). 0 when the table cannot
// be filled.
int ProcessFile(const char* fileName, int handle, int value, int fileMode, ReportReader readReport);

}  // namespace scalelink
