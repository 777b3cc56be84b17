// Points standard output at /dev/null for the scope's life: the packet
// builder writes its trace line there, which would bury a benchmark's report.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace scalelink::test {

class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace scalelink::test
