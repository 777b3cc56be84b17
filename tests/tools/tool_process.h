// Runs the built scalelink program as a user would: a process with real
// arguments, its standard input from a string, its outputs captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <string>
#include <vector>

namespace scalelink::test {

struct ToolResult {
    int rc = -1;  // exit status; -1 when killed by a signal or timed out
    std::string out, err;
};

struct ToolOptions {
    std::string input;          // standard input
    bool errOnTerminal = false; // standard error is a pseudo-terminal
    int timeoutMs = 60000;      // killed after this long
};

// Runs "scalelink args..." in a UTF-8 locale with SCALELINK_LINE unset.
ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// A "scalelink sim" process; Start waits for its "listening on" line.
class SimProcess {
public:
    ~SimProcess();  // Stop()
    // False when the process did not become ready within 10 seconds.
    bool Start(const std::vector<std::string>& args);
    int Port() const { return port_; }
    // Sends SIGTERM and waits; the exit status, with the outputs below.
    int Stop();
    std::string out, err;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string outPath_, errPath_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// The non-empty lines of text without their "\r\n" or "\n".
std::vector<std::string> Lines(const std::string& text);
// A path for a temporary file, unique to this process.
std::string TempPath(const std::string& name);

}  // namespace scalelink::test

// Definitions.
namespace scalelink::test {
namespace tool_detail {

inline constexpr char kTool[] = SCALELINK_BINARY_DIR "/tools/scalelink";

[[noreturn]] inline void Exec(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kTool));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("SCALELINK_LINE");
    execv(kTool, argv.data());
    _exit(127);
}

inline void Redirect(const std::string& path, int fd, int flags)
{
    const int f = open(path.c_str(), flags, 0600);
    if (f >= 0) {
        dup2(f, fd);
        close(f);
    }
}

// Waits up to timeoutMs for pid; kills it past that. The exit status or -1.
inline int WaitFor(int pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tool_detail

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string TempPath(const std::string& name)
{
    static int serial = 0;
    return testing::TempDir() + "scalelink_tool_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" +
           name;
}

inline ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options)
{
    using namespace tool_detail;
    const std::string in = TempPath("in"), out = TempPath("out"), err = TempPath("err");
    WriteFile(in, options.input);
    int master = -1;
    std::string slave;
    if (options.errOnTerminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
        slave = ptsname(master);
    }
    const int pid = fork();
    if (pid == 0) {
        Redirect(in, 0, O_RDONLY);
        Redirect(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
        if (options.errOnTerminal) {
            close(master);
            Redirect(slave, 2, O_RDWR);
        } else {
            Redirect(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
        }
        Exec(args);
    }
    ToolResult r;
    if (options.errOnTerminal) {
        // Read the terminal until the program has closed it.
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                r.err.append(buf, static_cast<size_t>(n));
            } else if (waitpid(pid, nullptr, WNOHANG | WNOWAIT) != 0) {
                break;
            }
        }
        close(master);
    }
    r.rc = WaitFor(pid, options.timeoutMs);
    r.out = ReadFile(out);
    if (!options.errOnTerminal) r.err = ReadFile(err);
    for (const std::string& p : {in, out, err}) std::remove(p.c_str());
    return r;
}

inline SimProcess::~SimProcess() { Stop(); }

inline bool SimProcess::Start(const std::vector<std::string>& args)
{
    using namespace tool_detail;
    outPath_ = TempPath("sim_out");
    errPath_ = TempPath("sim_err");
    WriteFile(outPath_, "");
    pid_ = fork();
    if (pid_ == 0) {
        Redirect("/dev/null", 0, O_RDONLY);
        Redirect(outPath_, 1, O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(errPath_, 2, O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<std::string> all{"sim"};
        all.insert(all.end(), args.begin(), args.end());
        Exec(all);
    }
    const std::string marker = "listening on 127.0.0.1:";
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ReadFile(outPath_);
        const size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = std::atoi(text.c_str() + at + marker.size());
            return port_ > 0;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline int SimProcess::Stop()
{
    using namespace tool_detail;
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int rc = WaitFor(pid_, 10000);
    pid_ = -1;
    out = ReadFile(outPath_);
    err = ReadFile(errPath_);
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
    return rc;
}

}  // namespace scalelink::test
