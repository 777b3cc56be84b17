// Runs a program against the scale simulator on the build host:
//   scalelink_sim_host [--seconds N] -- PROGRAM ARGS...
// Starts the simulator on 127.0.0.1 with an ephemeral port, runs PROGRAM ARGS
// --port=PORT (a Windows test program under Wine, which reaches the host's
// loopback), waits for it at most N seconds (default 120; then it is killed),
// stops the simulator and exits with the program's status.
#include "simulator/simulator.h"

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

    std::vector<char*> command(argv + i + 1, argv + argc);
    command.push_back(const_cast<char*>(port.c_str()));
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
    scale.Stop();
    std::printf("scalelink_sim_host: %d requests on %d connections\n", scale.RequestCount(),
                scale.ConnectionCount());
    return status;
}
