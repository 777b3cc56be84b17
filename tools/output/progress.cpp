#include "output/progress.h"

#include "output/terminal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scalelink::tool {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
// Plain lines: the rows at work this often.
constexpr auto kPlainInterval = std::chrono::seconds(5);

// Rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
std::string Clock(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

bool ProgressBoard::PlainLines()
{
    const char* term = std::getenv("TERM");
    const char* noColor = std::getenv("NO_COLOR");
    return (term != nullptr && std::strcmp(term, "dumb") == 0) || (noColor != nullptr && *noColor != '\0');
}

ProgressBoard::ProgressBoard(std::vector<std::string> labels, std::string unit, bool enabled)
    : enabled_(enabled), plain_(enabled && PlainLines()), unit_(std::move(unit)),
      created_(std::chrono::steady_clock::now())
{
    for (std::string& label : labels) {
        if (label.size() > labelWidth_) labelWidth_ = label.size();
        rows_.push_back({std::move(label), 0, 0, State::kWaiting, created_, created_});
    }
    // A single row counts from the start, like the work it shows.
    if (rows_.size() == 1) rows_[0].state = State::kWorking;
}

ProgressBoard::~ProgressBoard() { Close(); }

std::string ProgressBoard::Render(const std::string& label, size_t labelWidth, const std::string& unit,
                                  uint64_t done, uint64_t total, double seconds, const std::string& ending, bool bar)
{
    std::string line = label + std::string(labelWidth > label.size() ? labelWidth - label.size() : 0, ' ') + "  ";
    if (total > 0) {
        const uint64_t shown = done < total ? done : total;
        const int filled = static_cast<int>(shown * kBarWidth / total);
        if (bar) line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        line += std::to_string(done) + "/" + std::to_string(total) + " " + unit;
    } else {
        line += std::to_string(done) + " " + unit;
    }
    const double rate = seconds > 0.05 ? static_cast<double>(done) / seconds : 0.0;
    char text[64];
    if (rate > 0) {
        std::snprintf(text, sizeof text, "  %.0f/s", rate);
        line += text;
    }
    if (ending.empty() && total > 0 && rate > 0 && done < total)
        line += "  " + Clock(static_cast<double>(total - done) / rate) + " left";
    else
        line += "  " + Clock(seconds);
    if (!ending.empty()) line += "  " + ending;
    return line;
}

void ProgressBoard::Start(size_t row)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (row >= rows_.size()) return;
    rows_[row].state = State::kWorking;
    rows_[row].start = std::chrono::steady_clock::now();
    dirty_ = true;
    if (enabled_) DrawLocked(false);
}

void ProgressBoard::Update(size_t row, uint64_t done, uint64_t total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (row >= rows_.size()) return;
    rows_[row].done = done;
    rows_[row].total = total;
    dirty_ = true;
    if (enabled_) DrawLocked(false);
}

void ProgressBoard::Finish(size_t row, bool ok)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (row >= rows_.size()) return;
    rows_[row].state = ok ? State::kDone : State::kFailed;
    rows_[row].end = std::chrono::steady_clock::now();
    dirty_ = true;
    // Forced, because no timer makes up for a skipped drawing and this may be the last call for
    // some time.
    if (enabled_) DrawLocked(true);
}

uint64_t ProgressBoard::Done(size_t row)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return row < rows_.size() ? rows_[row].done : 0;
}

void ProgressBoard::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_ || closed_) return;
    if (plain_) DrawPlainLocked(true);
    else if (dirty_) DrawLocked(true);
    closed_ = true;
}

std::string ProgressBoard::RowLine(const Row& r, std::chrono::steady_clock::time_point now, bool bar) const
{
    const bool ended = r.state == State::kDone || r.state == State::kFailed;
    const auto until = ended ? r.end : now;
    const std::string ending = r.state == State::kDone      ? "done"
                               : r.state == State::kFailed  ? "FAILED"
                               : r.state == State::kWaiting ? "waiting"
                                                            : "";
    return Render(r.label, labelWidth_, unit_, r.done, r.total,
                  r.state == State::kWaiting ? 0.0 : Seconds(until - r.start), ending, bar);
}

std::vector<std::string> ProgressBoard::LinesLocked(std::chrono::steady_clock::time_point now, size_t height,
                                                    bool bar) const
{
    std::vector<std::string> lines;
    if (rows_.size() <= height) {
        for (const Row& r : rows_) lines.push_back(RowLine(r, now, bar));
        return lines;
    }
    // One row per state: its scales, their counts summed.
    static const char* const kNames[] = {"waiting", "working", "done", "failed"};
    for (int s = 0; s < 4; ++s) {
        uint64_t scales = 0, done = 0, total = 0;
        bool totalKnown = true;
        for (const Row& r : rows_) {
            if (static_cast<int>(r.state) != s) continue;
            ++scales;
            done += r.done;
            total += r.total;
            totalKnown = totalKnown && r.total > 0;
        }
        if (scales == 0) continue;
        const std::string label = std::string(kNames[s]) + " " + std::to_string(scales) + " of " +
                                  std::to_string(rows_.size()) + " scales";
        const State state = static_cast<State>(s);
        lines.push_back(Render(label, 0, unit_, done, totalKnown ? total : 0,
                               state == State::kWaiting ? 0.0 : Seconds(now - created_), "", bar));
    }
    return lines;
}

// Plain lines, no cursor movement: a row's last line once when it ends; every
// few seconds, and at the end, the rows still at work (or, for more rows than
// the terminal has, the summary rows).
void ProgressBoard::DrawPlainLocked(bool final)
{
    const auto now = std::chrono::steady_clock::now();
    TerminalSize size;
    if (!TerminalSizeOf(STDERR_FILENO, size)) size = {80, 24};
    const bool bar = size.columns >= kBarColumns;
    const size_t height = size.rows > 1 ? static_cast<size_t>(size.rows - 1) : 1;
    const bool due = !drawn_ ? now - created_ >= kPlainInterval : now - lastDraw_ >= kPlainInterval;
    const size_t width = size.columns > 1 ? static_cast<size_t>(size.columns - 1) : 1;
    std::string out;
    const auto add = [&](std::string line) {
        if (line.size() > width) line.resize(width);
        out += line + "\n";
    };
    if (rows_.size() <= height) {
        for (Row& r : rows_) {
            const bool ended = r.state == State::kDone || r.state == State::kFailed;
            if (ended && !r.told) {
                add(RowLine(r, now, bar));
                r.told = true;
            } else if (!ended && r.state == State::kWorking && due) {
                add(RowLine(r, now, bar));
            }
        }
    } else if (due || final) {
        for (const std::string& line : LinesLocked(now, height, bar)) add(line);
    }
    if (due) {
        lastDraw_ = now;
        drawn_ = true;
    }
    dirty_ = false;
    if (out.empty()) return;
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressBoard::DrawLocked(bool force)
{
    if (closed_) return;
    if (plain_) {
        DrawPlainLocked(false);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    dirty_ = false;
    TerminalSize size;
    if (!TerminalSizeOf(STDERR_FILENO, size)) size = {80, 24};
    // A row as wide as the terminal would wrap; the last terminal row holds
    // the cursor.
    const size_t width = size.columns > 1 ? static_cast<size_t>(size.columns - 1) : 1;
    const size_t height = size.rows > 1 ? static_cast<size_t>(size.rows - 1) : 1;
    std::vector<std::string> lines = LinesLocked(now, height, size.columns >= kBarColumns);
    if (lines.size() > height) lines.resize(height);
    std::string out;
    // Back to the board's first row, then every row anew; rows left over
    // from a taller drawing are cleared.
    if (drawn_ && drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "F";
    for (std::string& line : lines) {
        if (line.size() > width) line.resize(width);
        out += "\x1b[2K" + line + "\n";
    }
    for (size_t i = lines.size(); i < drawnLines_; ++i) out += "\x1b[2K\n";
    drawnLines_ = std::max(drawnLines_, lines.size());
    drawn_ = true;
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace scalelink::tool
