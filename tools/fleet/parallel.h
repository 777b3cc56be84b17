// Runs a subcommand's work on every line given: one thread per scale, a
// progress row per scale, and for several scales a summary of what succeeded
// and failed where.
#pragma once

#include "fleet/line_list.h"
#include "output/progress.h"

#include <functional>
#include <string>
#include <vector>

namespace scalelink::tool {

struct Outcome {
    bool ok = false;
    std::string message;  // what was done, or why it failed
};

// work(line, row) runs for each line (row is the line's progress row). With
// one line its outcome is printed on standard error as one line (a success
// only when tellSuccess); with several, a summary of every line follows. Returns the exit status: 0 when every line
// succeeded, else 1.
int RunOnLines(const char* subcommand, const std::vector<LineSpec>& lines, ProgressBoard& board,
               const std::function<Outcome(const LineSpec& line, size_t row)>& work, bool tellSuccess = true);

// Row labels of the lines: their ADDRESS:PORT.
std::vector<std::string> Labels(const std::vector<LineSpec>& lines);

}  // namespace scalelink::tool
