// The two C++ exports through the MinGW import library: the symbols a caller
// of the header references reach the DLL's exports (on 64-bit Windows their
// plain names).
#include <scalelink/scalelink.h>

#include <cstdio>

int main()
{
    int failures = 0;
    const std::string replaced = ReplaceString("a-b--c", "-", "+");
    if (replaced != "a+b++c") {
        std::fprintf(stderr, "ReplaceString gave \"%s\"\n", replaced.c_str());
        ++failures;
    }
    // No items: the empty string.
    if (!Get_Ticket_String(nullptr, true, 1, ",").empty()) {
        std::fprintf(stderr, "Get_Ticket_String without items gave a text\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
