// Progress display on standard error: one row per scale, redrawn in place,
// showing a bar (when the total is known), the count, the rate and the time
// left. Rows are cut to the terminal's width; with more scales than the
// terminal has rows, one summary row per state (waiting, working, done,
// failed) takes their place. Below 60 columns a row leaves the bar out, so
// that the count, the rate and the time left still fit. On a terminal that
// takes no cursor movement (TERM=dumb) or where NO_COLOR is set, plain lines
// instead: each row once when it ends, the rows at work every few seconds.
// Drawn only when enabled (standard error is a terminal, no -q); the counts
// are kept either way. Safe to update from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace scalelink::tool {

class ProgressBoard {
public:
    // One row per label; unit names what is counted ("records").
    ProgressBoard(std::vector<std::string> labels, std::string unit, bool enabled);
    ~ProgressBoard();  // Close()

    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    bool Enabled() const { return enabled_; }
    // Work on a row has begun.
    void Start(size_t row);
    // done of total (0: unknown total) on a row; redraws at most every 50 ms.
    void Update(size_t row, uint64_t done, uint64_t total);
    // Ends a row: its last count stays, followed by "done" or "FAILED".
    void Finish(size_t row, bool ok);
    // Draws the final state and leaves the cursor below the board.
    void Close();

    // The last count of a row.
    uint64_t Done(size_t row);

    // One row as drawn: label padded to labelWidth, the bar (when the total
    // is known), the count, the rate, the time left or taken, and the ending.
    // Without bar, the bar is left out even when the total is known.
    static std::string Render(const std::string& label, size_t labelWidth, const std::string& unit, uint64_t done,
                              uint64_t total, double seconds, const std::string& ending, bool bar = true);
    // Below this many columns rows have no bar.
    static constexpr int kBarColumns = 60;
    // True when the terminal takes plain lines only: TERM=dumb, or NO_COLOR
    // set (not empty).
    static bool PlainLines();

private:
    enum class State { kWaiting, kWorking, kDone, kFailed };
    struct Row {
        std::string label;
        uint64_t done = 0, total = 0;
        State state = State::kWaiting;
        std::chrono::steady_clock::time_point start, end;
        bool told = false;  // plain lines: its last line printed
    };
    void DrawLocked(bool force);
    void DrawPlainLocked(bool final);  // final: at Close
    std::vector<std::string> LinesLocked(std::chrono::steady_clock::time_point now, size_t height, bool bar) const;
    std::string RowLine(const Row& r, std::chrono::steady_clock::time_point now, bool bar) const;

    const bool enabled_;
    const bool plain_;
    const std::string unit_;
    std::mutex mutex_;
    std::vector<Row> rows_;
    size_t labelWidth_ = 0;
    size_t drawnLines_ = 0;
    bool drawn_ = false;
    bool dirty_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point created_, lastDraw_;
};

}  // namespace scalelink::tool
