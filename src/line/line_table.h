// The line table: line handle to line. Process-wide, guarded by one mutex, so
// lines on different handles may be opened, used and killed from several
// threads at once.
#pragma once

#include "line/line.h"

#include <memory>

namespace scalelink {

// The line under handle, or null. The reference keeps the line alive while a
// command uses it, even if kill_line removes it meanwhile.
std::shared_ptr<CLine> FindLine(int handle);

// Picks a non-zero handle that no registered line has and no other caller has
// reserved, and reserves it until RegisterLine or ReleaseHandle: the next
// free one after the handle picked last, in 1 to 65535, wrapping to 1, so a
// freed handle comes back only after the others. 0 when all are taken.
int ReserveHandle();
void ReleaseHandle(int handle);

// Enters line under handle (clearing a reservation of handle) and returns the
// line that was registered there before, or null. The caller closes the
// previous line.
std::shared_ptr<CLine> RegisterLine(int handle, std::shared_ptr<CLine> line);

// Removes the entry under handle if it still holds line. True when removed.
bool RemoveLine(int handle, const CLine* line);

}  // namespace scalelink
