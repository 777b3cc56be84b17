// Checked writes to the program's standard output (DataOut): records,
// reports, tables and help texts. A write that fails (a full disk, a closed
// pipe) is remembered with its reason, so that the subcommand ends with exit
// status 1 instead of reporting success.
#pragma once

#include <string>
#include <string_view>

namespace scalelink::tool {

// Writes text; false once any write to standard output has failed. Safe to
// call from several threads; each call's text stays together. When standard
// output is a terminal, control characters (text from a scale could rewrite
// the screen) are shown escaped: "\x1b" for ESC, "\u009b" for a C1 control;
// line ends ("\n", "\r\n") and tabs stay. A file or a pipe gets the bytes.
// text with its control characters escaped as above.
std::string EscapeControls(std::string_view text);
bool WriteData(std::string_view text);

// Flushes standard output; false when this or any earlier write failed.
bool FlushData();

// The reason of the first failed write ("No space left on device").
std::string DataWriteError();

// Flushes; when a write failed, prints "scalelink SUBCOMMAND: cannot write
// to standard output: REASON" and returns 1, otherwise returns rc.
int FinishData(const char* subcommand, int rc);

}  // namespace scalelink::tool
