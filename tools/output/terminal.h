// The size of the terminal the program writes to, and text fitted to it.
#pragma once

#include <string>
#include <vector>

namespace scalelink::tool {

struct TerminalSize {
    int columns = 0, rows = 0;
};

// The size of the terminal on descriptor fd; false when fd is not a
// terminal or its size is unknown.
bool TerminalSizeOf(int fd, TerminalSize& size);

// Columns for help texts on standard output: the terminal's width, else
// $COLUMNS, else 80; never below 40.
int HelpColumns();

// items joined by ", " into lines of at most columns, each line starting
// with indent; an item longer than a line stands alone on its line.
std::string WrapList(const std::vector<std::string>& items, const std::string& indent, int columns);

}  // namespace scalelink::tool
