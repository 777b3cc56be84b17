/*
 * Finds the width of the output terminal and breaks item lists into lines that fit a given width.
 */
#include "output/terminal.h"

#include "output/output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace scalelink::tool {

bool TerminalSizeOf(int fd, TerminalSize& size)
{
    winsize w{};
    // A width of 0 counts as unknown; size is left untouched on every failure.
    if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &w) != 0 || w.ws_col == 0) return false;
    size.columns = w.ws_col;
    size.rows = w.ws_row;
    return true;
}

int HelpColumns()
{
    int columns = 80;
    TerminalSize size;
    if (TerminalSizeOf(fileno(DataOut()), size)) {
        columns = size.columns;
    } else if (const char* env = std::getenv("COLUMNS")) {
        // atoi gives 0 for text that is no number, which keeps the 80.
        const int c = std::atoi(env);
        if (c > 0) columns = c;
    }
    return columns < 40 ? 40 : columns;
}

std::string WrapList(const std::vector<std::string>& items, const std::string& indent, int columns)
{
    std::string out, line = indent;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string piece = items[i] + (i + 1 < items.size() ? "," : "");
        // The first item of a line skips this test, so an overlong one leaves no blank line before
        // it.
        if (line.size() > indent.size() && line.size() + 1 + piece.size() > static_cast<size_t>(columns)) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + piece;
    }
    if (line.size() > indent.size()) out += line + "\n";
    return out;
}

}  // namespace scalelink::tool
