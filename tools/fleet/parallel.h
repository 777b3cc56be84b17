// Runs a subcommand's work on every line given: at most --jobs scales at
// once, a progress row per scale, and for several scales a summary of what
// succeeded and failed where. Ctrl-C or SIGTERM stops the work (see
// interrupt.h) and the summary then says what each scale acknowledged.
#pragma once

#include "base/line_list.h"
#include "output/progress.h"
#include "scale/scale_session.h"

#include <functional>
#include <string>
#include <vector>

namespace scalelink::tool {

struct Outcome {
    bool ok = false;
    std::string message;  // what was done, or why it failed
    bool interrupted = false;  // set by RunOnLines: failed after a stop was asked
};

struct FleetSettings {
    size_t jobs = 32;  // scales worked on at once
    int retries = 0;   // further connection attempts after a failed one
    const char* subcommand = "";  // for the messages of --verbose
};

// work(line, row) runs for each line (row is the line's progress row). With
// one line its outcome is printed on standard error as one line (a success
// only when tellSuccess, and not with --quiet); with several, a summary
// follows: the counts, then each line with its outcome, or only the lines
// that failed with --quiet or when not tellSuccess (the subcommand prints
// each scale's result itself). Every message names the scale's address. Returns the
// exit status: 0 when every line succeeded, 130 after a stop, else 1.
int RunOnLines(const char* subcommand, const std::vector<LineSpec>& lines, ProgressBoard& board,
               const FleetSettings& settings, const std::function<Outcome(const LineSpec& line, size_t row)>& work,
               bool tellSuccess = true);

// Readies the process for work on many connections at once, each on a
// thread of its own: raises the soft limit of open descriptors to the hard
// limit (nothing where it is already there) and, with glibc, has each
// thread's heap made usable in one step rather than a page at a time. Every
// such step takes the process's memory map lock for writing and stalls every
// thread that touches a new page meanwhile: thousands of threads that grow
// their heaps together (a simulator fleet taking records, a client opening
// thousands of sessions) spent seconds there, and connections waiting to be
// accepted outlived the probe's time-out.
void PrepareForManyConnections();

// Opens the session (connects, and with probe learns the scale type); a
// failed connection is tried again settings.retries times, after 0.5 s, 1 s,
// 2 s... (at most 8 s) of back-off. Never retries anything that was sent.
bool OpenScale(ScaleSession& scale, bool probe, const FleetSettings& settings, std::string& error);

// Row labels of the lines: their ADDRESS:PORT.
std::vector<std::string> Labels(const std::vector<LineSpec>& lines);

}  // namespace scalelink::tool
