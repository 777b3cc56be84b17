// Discards the library's packet trace for the scope's life: the trace line
// of every packet built would otherwise bury a benchmark's report on
// standard output.
#pragma once

#include <scalelink/scalelink.h>

namespace scalelink::test {

class QuietStdout {
public:
    QuietStdout() { Set_Trace(&Discard, nullptr); }
    ~QuietStdout() { Set_Trace(nullptr, nullptr); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    static void SCALELINK_CALL Discard(void*, const char*, uint32_t) {}
};

}  // namespace scalelink::test
