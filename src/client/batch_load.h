// Text batch files and packet files run on a session: the file mode taken
// from the file's first line when not given, the records a reading section
// delivers handed over line by line, and a ranged section's last reply (the
// scale's error once nothing is left) counted as its end, not a failure.
#pragma once

#include "client/session.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace scalelink::client {

// File modes of a text batch file.
inline constexpr int kModeFromFile = -1;

struct BatchHead {
    int mode = 0;
    std::string operation;  // a section's operation ("READ GE"); empty otherwise
};

// The mode of the file at path (mode, or from its first line when
// kModeFromFile: a section header "[...]" 4, "D:A" 3, else 0). Reads at most
// the first 4 KiB of a regular file. False with why set.
bool ReadBatchHead(const std::string& path, int mode, BatchHead& out, std::string& why);

// Runs the text batch file; each record line a reading or report section
// delivers goes to onLine (false stops). Returns the records delivered, or -1
// with why set (as the session's messages word it).
int64_t LoadBatch(Session& session, const std::string& path, int mode,
                  const std::function<bool(std::string_view line)>& onLine, std::string& why);

// True when path is a regular file that can be read (opened without
// blocking, so a FIFO or a device is refused at once); false with why set.
bool ReadableFile(const std::string& path, std::string& why);

// Sends the packet file, one exchange per packet. False with why set.
bool LoadPacketFile(Session& session, const std::string& path, std::string& why);

}  // namespace scalelink::client
