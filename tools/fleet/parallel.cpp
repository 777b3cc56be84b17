#include "parallel.h"

#include "subcommands/commands.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace scalelink::tool {

std::vector<std::string> Labels(const std::vector<LineSpec>& lines)
{
    std::vector<std::string> labels;
    for (const LineSpec& l : lines) labels.push_back(l.Label());
    return labels;
}

int RunOnLines(const char* subcommand, const std::vector<LineSpec>& lines, ProgressBoard& board,
               const std::function<Outcome(const LineSpec& line, size_t row)>& work, bool tellSuccess)
{
    std::vector<Outcome> outcomes(lines.size());
    auto runOne = [&](size_t i) {
        try {
            outcomes[i] = work(lines[i], i);
        } catch (const std::exception& e) {
            outcomes[i] = {false, e.what()};
        }
        board.Finish(i, outcomes[i].ok);
    };
    if (lines.size() == 1) {
        runOne(0);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) threads.emplace_back(runOne, i);
        for (std::thread& t : threads) t.join();
    }
    board.Close();

    size_t failed = 0;
    for (const Outcome& o : outcomes) failed += o.ok ? 0 : 1;
    if (lines.size() == 1) {
        if (failed)
            PrintError(subcommand, outcomes[0].message.c_str());
        else if (tellSuccess)
            std::fprintf(stderr, "scalelink %s: %s: %s\n", subcommand, lines[0].Label().c_str(),
                         outcomes[0].message.c_str());
        return failed ? 1 : 0;
    }
    std::fprintf(stderr, "%zu scales: %zu succeeded, %zu failed\n", lines.size(), lines.size() - failed, failed);
    for (size_t i = 0; i < lines.size(); ++i)
        std::fprintf(stderr, "  %-21s %s  %s\n", lines[i].Label().c_str(), outcomes[i].ok ? "ok    " : "FAILED",
                     outcomes[i].message.c_str());
    return failed ? 1 : 0;
}

}  // namespace scalelink::tool
