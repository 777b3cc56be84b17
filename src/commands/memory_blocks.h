// ProcStrStream_BRAM: memory blocks (type 802) over a line.
#pragma once

#include "line/line.h"

#include <scalelink/scalelink.h>

#include <span>
#include <string_view>

namespace scalelink {

// Walks the scale's memory in 512-byte blocks from 0x400000, one block per
// exchange, until an exchange or a block conversion returns 0 or less. text
// holds the fields of the first block; a text or buffer whose data() is null
// is absent; fieldDelimiter is zero-terminated and not null. Before each
// exchange the walk ends with -100, without reconnecting, when the line has
// been deactivated (Set_Active) or retired (CLine::MayGoOn). Returns the last
// exchange's result; -1 for an unknown type or line.
int MemoryBlocks(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
                 std::span<char> textOut, int handle, const char* fieldDelimiter);

// As above on a line the caller holds.
int MemoryBlocks(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
                 std::span<char> textOut, CLine& line, const char* fieldDelimiter);

}  // namespace scalelink
