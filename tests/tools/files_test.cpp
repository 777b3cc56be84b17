// Files the program reads and writes: -o writes through a symbolic link and
// never replaces a FIFO or another file that is not a regular one; fleet
// files and line lists are regular files of a bounded size, refused at once
// otherwise with a message naming the path, and read with a UTF-8
// byte-order mark.
#include "head_office_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;
using Clock = std::chrono::steady_clock;

class Files : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scale_.Start());
        dir_ = TempPath("files");
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        const std::string plus = dir_ + "/plu.txt";
        WriteFile(plus, PluFile(1, 3));
        ASSERT_EQ(RunTool({"push", "PLU", plus, "--line", LineOf(scale_)}).rc, 0);
        expected_ = RunTool({"pull", "PLU", "--line", LineOf(scale_)}).out;
        ASSERT_FALSE(expected_.empty());
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    ToolResult Pull(const std::string& path) { return RunTool({"pull", "PLU", "-o", path, "--line", LineOf(scale_)}); }

    sim::Simulator scale_;
    std::string dir_, expected_;
};

TEST_F(Files, OutputGoesThroughALinkAndNeverReplacesAFifo)
{
    // A link to a file, relative, and a link to a file not there yet.
    const std::string target = dir_ + "/real.txt", link = dir_ + "/link.txt", dangling = dir_ + "/new-link.txt";
    WriteFile(target, "old\n");
    chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
    ASSERT_EQ(symlink("made.txt", dangling.c_str()), 0);
    for (const std::string& path : {link, dangling}) {
        const ToolResult r = Pull(path);
        ASSERT_EQ(r.rc, 0) << r.err;
        struct stat st{};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << path << " is still a link";
    }
    EXPECT_EQ(ReadFile(target), expected_);
    EXPECT_EQ(ReadFile(dir_ + "/made.txt"), expected_);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file replaced keeps its permissions";

    // A FIFO is written into, and stays a FIFO.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, without waiting: the program's write end
    // opens at once, and what it wrote waits in the FIFO.
    const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    const ToolResult r = Pull(fifo);
    std::string read;
    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
    close(in);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(read, expected_);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A directory is refused, and left alone.
    const std::string folder = dir_ + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const ToolResult d = Pull(folder);
    EXPECT_EQ(d.rc, 1);
    EXPECT_NE(d.err.find("cannot write \"" + folder + "\": a directory"), std::string::npos) << d.err;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Files, FleetFilesAndLineListsAreBoundedRegularFilesReadWithAByteOrderMark)
{
    const std::string fifo = dir_ + "/fifo", folder = dir_ + "/folder", sparse = dir_ + "/sparse";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // 1 GiB that takes no room.
    const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1L << 30), 0);
    close(fd);
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{fifo, "a FIFO, not a regular file"}, Case{folder, "a directory, not a file"},
                          Case{sparse, "1073741824 bytes, more than the 16777216 it may hold"},
                          Case{dir_ + "/missing", "No such file or directory"}})
        for (const auto& [args, what] :
             {std::pair{std::vector<std::string>{"probe", "--fleet", c.path}, "the fleet file"},
              std::pair{std::vector<std::string>{"probe", "--line", "@" + c.path}, "the line file"},
              std::pair{std::vector<std::string>{"status", "--fleet", c.path, "--state", dir_ + "/st.db"},
                        "the fleet file"}}) {
            SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
            const auto start = Clock::now();
            const ToolResult r = RunTool(args, {.timeoutMs = 20000});
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(r.rc, 2) << r.err;
            EXPECT_NE(r.err.find("cannot read " + std::string(what) + " \"" + c.path + "\": " + c.reason),
                      std::string::npos)
                << r.err;
            EXPECT_LT(r.maxRssKb, 64 * 1024);
        }

    // A byte-order mark, as a Windows editor writes it; UTF-16 is named.
    const std::string fleet = dir_ + "/fleet.txt", lines = dir_ + "/lines.txt", wide = dir_ + "/wide.txt";
    WriteFile(fleet, "\xEF\xBB\xBFshop-1 " + LineOf(scale_) + " store12\r\n");
    WriteFile(lines, "\xEF\xBB\xBF" + LineOf(scale_) + "\r\n");
    WriteFile(wide, std::string("\xFF\xFEn\0:\0", 6));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"probe", "--fleet", fleet}, std::vector<std::string>{"probe", "--line", "@" + lines}}) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, 0) << r.err;
    }
    const ToolResult r = RunTool({"probe", "--fleet", wide});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("\"" + wide + "\": it is UTF-16"), std::string::npos) << r.err;
}

}  // namespace
