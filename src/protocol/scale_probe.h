// The scale type probe behind Check_Scale_type.
#pragma once

namespace scalelink {

// Probes the scale on the line under handle; when it answers with status 102,
// asks for its scale type and stores it in the line. Fills the record type
// table. Returns the reply status byte; 0 when a probe was not sent in full
// or the table cannot be filled; -1 for an unknown line, a failed connection
// or no reply.
int CheckScaleType(int handle);

}  // namespace scalelink
