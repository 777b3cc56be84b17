// Runs a program against the scale simulator on the build host:
//   scalelink_sim_host [--seconds N] -- PROGRAM ARGS...
// Starts the simulator on 127.0.0.1 with an ephemeral port, reads a report
// from it with this (Linux) build of the library, then runs PROGRAM ARGS
// --port=PORT --report-expect=FILE: a Windows test program under Wine, which
// reaches the host's loopback and sees the host's root as drive Z:. FILE holds
// the report as the Linux build delivered it (see WriteReport), for the
// program to compare with what the DLL delivers. Waits for the program at most
// N seconds (default 120; then it is killed), stops the simulator and exits
// with the program's status.
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReportLine = 9;
std::string gReportTexts;
int gReportCalls = 0;

void SCALELINK_CDECL Ignore(int, const char*, int) {}

void SCALELINK_CDECL Collect(int, const char* text, int)
{
    ++gReportCalls;
    if (text != nullptr) gReportTexts += text;
}

// The PLU totals report (READ GE over record numbers 1 to 20, prefix field
// 6) as the record callback delivers it. The file is one line
// "result=R calls=C bytes=B" and then the B bytes of the callback texts one
// after another. False when the report cannot be read.
bool WriteReport(uint16_t port, const char* path)
{
    const std::string description = "network:127.0.0.1:" + std::to_string(port);
    if (setup_line(description.c_str(), Ignore, Collect, 0, kReportLine) != kReportLine) return false;
    bool ok = Check_Scale_type(kReportLine) == 102;
    CMDHEADER header{};
    ok = ok && StrToBinCmd("PLU Total Report,READ GE", 24, &header, sizeof header, ",") == 8;
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(8192);
    const std::string parameters = "1,20,0,6";
    const int result = ok ? ProcStrStream_Report(&header, "PLU Total Report", parameters.c_str(),
                                                 static_cast<int>(parameters.size()), bin.data(),
                                                 static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()),
                                                 kReportLine, 0, "\t", ",")
                          : -1;
    kill_line(kReportLine);
    // The walk ends on a record number past the last, whose empty text is the
    // result (0); the records before it carry the report.
    if (!ok || result < 0 || gReportTexts.empty()) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "result=%d calls=%d bytes=%zu\n", result, gReportCalls, gReportTexts.size());
    std::fwrite(gReportTexts.data(), 1, gReportTexts.size(), file);
    return std::fclose(file) == 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: scalelink_sim_host [--seconds N] -- PROGRAM ARGS...\n");
    return 2;
}

// The exit status of the child, or 124 (as timeout(1)) when it ran too long.
int WaitFor(pid_t child, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (done < 0 && errno != EINTR) return 127;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "scalelink_sim_host: the program ran longer than %d s\n", seconds);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 124;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 120;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (i + 1 >= argc || seconds <= 0) return Usage();

    scalelink::sim::Simulator scale;
    if (!scale.Start()) {
        std::fprintf(stderr, "scalelink_sim_host: cannot start the simulator on 127.0.0.1\n");
        return 1;
    }
    const std::string port = "--port=" + std::to_string(scale.Port());

    char path[] = "/tmp/scalelink_report_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("scalelink_sim_host: mkstemp");
        return 1;
    }
    close(fd);
    if (!WriteReport(scale.Port(), path)) {
        std::fprintf(stderr, "scalelink_sim_host: the report could not be read with the Linux build\n");
        unlink(path);
        return 1;
    }
    const std::string expect = std::string("--report-expect=Z:") + path;

    std::vector<char*> command(argv + i + 1, argv + argc);
    command.push_back(const_cast<char*>(port.c_str()));
    command.push_back(const_cast<char*>(expect.c_str()));
    command.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("scalelink_sim_host: fork");
        return 1;
    }
    if (child == 0) {
        execvp(command[0], command.data());
        std::perror("scalelink_sim_host: exec");
        _exit(127);
    }
    const int status = WaitFor(child, seconds);
    unlink(path);
    scale.Stop();
    std::printf("scalelink_sim_host: %d requests on %d connections\n", scale.RequestCount(),
                scale.ConnectionCount());
    return status;
}
