// ProcStrStream: text commands over a line.
#pragma once

#include "line/line.h"

#include <scalelink/scalelink.h>

#include <span>
#include <string_view>

namespace scalelink {

// Runs command on the line under handle with text: records joined by
// recordSeparator (WRITE, READ), a key range "lower<d>upper" (DELETE,
// READ GE) or the delete-all fields; fields are split at fieldDelimiter.
// A memory block WRITE goes to MemoryBlocks. A text or buffer whose data()
// is null is absent; both separators are zero-terminated and not null.
// Returns the last exchange's result, -100 when the line was deactivated
// or retired during a ranged loop, -1 for an unknown type or line.
int TextStream(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
               std::span<char> textOut, int handle, const char* recordSeparator, const char* fieldDelimiter);

// As above on a line the caller holds: every exchange goes to that line,
// and a ranged loop ends with -100 before its next exchange once the line
// is deactivated or retired (CLine::MayGoOn). loopStep: the call is a step
// of the caller's own loop (a batch load), so that a WRITE or READ exchange
// too gives -100 on a deactivated line instead of connecting it again.
int TextStream(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
               std::span<char> textOut, CLine& line, const char* recordSeparator, const char* fieldDelimiter,
               bool loopStep = false);

}  // namespace scalelink
