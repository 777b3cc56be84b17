// Records the calls of the two line callbacks for assertions. Callbacks are
// plain C functions, so the log is process-wide and thread-safe.
#pragma once

#include <scalelink/scalelink.h>

#include <functional>
#include <string>
#include <vector>

namespace scalelink::test {

struct CallbackCall {
    char kind;  // 'p' progress, 'r' record
    int line;
    std::string text;
    int value;
};

class CallbackLog {
public:
    static void SCALELINK_CDECL Progress(int line, const char* text, int value);
    static void SCALELINK_CDECL Record(int line, const char* text, int value);

    static std::vector<CallbackCall> Calls();
    // Calls of one callback for line so far (all lines when line is 0).
    static std::vector<CallbackCall> Progresses(int line = 0);
    static std::vector<CallbackCall> Records(int line = 0);
    // The texts of the progress calls with value 1 (exchange counts).
    static std::vector<std::string> ProgressTexts();
    static void Clear();
    // Runs inside every later progress callback (e.g. to call Set_Active);
    // an empty function removes it.
    static void OnProgress(std::function<void(int line, const char* text)> hook);
};

}  // namespace scalelink::test
