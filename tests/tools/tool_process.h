// Runs the built scalelink program as a user would: a process with real
// arguments, its standard input from a string, its outputs captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
    long maxRssKb = 0;  // peak resident memory of the program, as last seen (0: never seen)
};

struct ToolOptions {
    std::string input;          // standard input
    bool errOnTerminal = false; // standard error is a pseudo-terminal
    bool outOnTerminal = false; // standard output is one (with errOnTerminal the same one, read into err)
    int timeoutMs = 60000;      // killed after this long
    int columns = 0, rows = 0;  // size of that terminal (0: the default)
    std::string stdoutPath;     // standard output goes here instead (e.g. /dev/full)
    std::string stdinPath;      // standard input comes from here instead of input
    std::vector<std::pair<std::string, std::string>> env;  // set for the program
    long fileSizeLimit = 0;  // bytes a file the program writes may reach (a full disk); 0: no limit
};

// The environment for a run whose peak memory a test bounds. Under
// AddressSanitizer the program keeps freed memory in quarantine (256 MB by
// default), which would count as growth: none then. Such tests allow room
// for the sanitizer's own shadow and allocator (kSanitized).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
inline const std::vector<std::pair<std::string, std::string>> kBoundedMemoryEnv = {
    {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:quarantine_size_mb=0"}};
#else
inline constexpr bool kSanitized = false;
inline const std::vector<std::pair<std::string, std::string>> kBoundedMemoryEnv;
#endif

// Runs "scalelink args..." in a UTF-8 locale with SCALELINK_LINE unset.
ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// A "scalelink args..." process running while the test works: started, sent
// signals, waited for.
class ToolRun {
public:
    ToolRun(const std::vector<std::string>& args, const ToolOptions& options = {});
    ~ToolRun();  // kills the process if it still runs
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    void Signal(int signal) const { kill(pid_, signal); }
    // Waits for the end (killed after the time-out) and collects the outputs.
    ToolResult Wait();

private:
    ToolOptions options_;
    std::string in_, out_, err_;
    int master_ = -1;
    int pid_ = -1;
    std::chrono::steady_clock::time_point deadline_;
};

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

[[noreturn]] inline void Exec(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env = {})
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kTool));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("SCALELINK_LINE");
    unsetenv("COLUMNS");
    // The default state store is the test's, never the user's.
    setenv("XDG_STATE_HOME", (testing::TempDir() + "scalelink_xdg_" + std::to_string(getppid())).c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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

// The peak resident memory (VmHWM, KB) of the program running as pid, or 0
// while pid is not the program yet (a fork before its exec shares the test's
// memory).
inline long PeakMemoryKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool program = false;
    long kb = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) program = line.find("scalelink") != std::string::npos;
        if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
    }
    return program ? kb : 0;
}

// Waits up to timeoutMs for pid; kills it past that. The exit status or -1;
// maxRssKb receives the program's peak resident memory as last seen.
inline int WaitFor(int pid, int timeoutMs, long* maxRssKb = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (maxRssKb != nullptr) *maxRssKb = std::max(*maxRssKb, PeakMemoryKb(pid));
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tool_detail

// The line description of a scale on 127.0.0.1.
inline std::string LineOf(int port) { return "n:127.0.0.1:" + std::to_string(port); }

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

inline ToolRun::ToolRun(const std::vector<std::string>& args, const ToolOptions& options) : options_(options)
{
    using namespace tool_detail;
    in_ = TempPath("in");
    out_ = TempPath("out");
    err_ = TempPath("err");
    WriteFile(in_, options.input);
    std::string slave;
    if (options.errOnTerminal || options.outOnTerminal) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave = ptsname(master_);
        if (options.columns > 0) {
            winsize size{};
            size.ws_col = static_cast<unsigned short>(options.columns);
            size.ws_row = static_cast<unsigned short>(options.rows);
            ioctl(master_, TIOCSWINSZ, &size);
        }
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    pid_ = fork();
    if (pid_ == 0) {
        Redirect(options.stdinPath.empty() ? in_ : options.stdinPath, 0, O_RDONLY);
        if (options.outOnTerminal)
            Redirect(slave, 1, O_RDWR);
        else
            Redirect(options.stdoutPath.empty() ? out_ : options.stdoutPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
        if (master_ >= 0) close(master_);
        if (options.errOnTerminal) {
            Redirect(slave, 2, O_RDWR);
        } else {
            Redirect(err_, 2, O_WRONLY | O_CREAT | O_TRUNC);
        }
        if (options.fileSizeLimit > 0) {
            // A write past the limit fails as on a full disk (EFBIG), not by a signal.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        Exec(args, options.env);
    }
}

inline ToolRun::~ToolRun()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    for (const std::string& p : {in_, out_, err_}) std::remove(p.c_str());
}

inline ToolResult ToolRun::Wait()
{
    using namespace tool_detail;
    ToolResult r;
    if (pid_ <= 0) return r;
    std::string& terminal = options_.errOnTerminal ? r.err : r.out;
    if (master_ >= 0) {
        // Read the terminal until the program has closed it.
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0) break;
                terminal.append(buf, static_cast<size_t>(n));
            } else if (waitpid(pid_, nullptr, WNOHANG | WNOWAIT) != 0) {
                break;
            }
        }
        close(master_);
        master_ = -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    r.rc = WaitFor(pid_, static_cast<int>(std::max<int64_t>(left.count(), 1)), &r.maxRssKb);
    pid_ = -1;
    if (!options_.outOnTerminal) r.out = ReadFile(out_);
    if (!options_.errOnTerminal) r.err = ReadFile(err_);
    return r;
}

inline ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options)
{
    ToolRun run(args, options);
    return run.Wait();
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
