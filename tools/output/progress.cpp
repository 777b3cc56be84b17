#include "progress.h"

#include <cstdio>

namespace scalelink::tool {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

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

}  // namespace

ProgressBoard::ProgressBoard(std::vector<std::string> labels, std::string unit, bool enabled)
    : enabled_(enabled), unit_(std::move(unit))
{
    const auto now = std::chrono::steady_clock::now();
    for (std::string& label : labels) {
        if (label.size() > labelWidth_) labelWidth_ = label.size();
        rows_.push_back({std::move(label), 0, 0, {}, now, now});
    }
}

ProgressBoard::~ProgressBoard() { Close(); }

std::string ProgressBoard::Render(const std::string& label, size_t labelWidth, const std::string& unit,
                                  uint64_t done, uint64_t total, double seconds, const std::string& ending)
{
    std::string line = label + std::string(labelWidth > label.size() ? labelWidth - label.size() : 0, ' ') + "  ";
    if (total > 0) {
        const uint64_t shown = done < total ? done : total;
        const int filled = static_cast<int>(shown * kBarWidth / total);
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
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

void ProgressBoard::Update(size_t row, uint64_t done, uint64_t total)
{
    if (!enabled_ || row >= rows_.size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[row].done = done;
    rows_[row].total = total;
    dirty_ = true;
    DrawLocked(false);
}

void ProgressBoard::Finish(size_t row, bool ok)
{
    if (!enabled_ || row >= rows_.size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[row].ending = ok ? "done" : "FAILED";
    rows_[row].end = std::chrono::steady_clock::now();
    dirty_ = true;
    DrawLocked(true);
}

void ProgressBoard::Close()
{
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (dirty_) DrawLocked(true);
    closed_ = true;
}

void ProgressBoard::DrawLocked(bool force)
{
    if (closed_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    dirty_ = false;
    std::string out;
    // Back to the board's first row, then every row anew.
    if (drawn_) out += "\x1b[" + std::to_string(rows_.size()) + "F";
    for (const Row& r : rows_) {
        const auto until = r.ending.empty() ? now : r.end;
        const double seconds = std::chrono::duration<double>(until - r.start).count();
        out += "\x1b[2K" + Render(r.label, labelWidth_, unit_, r.done, r.total, seconds, r.ending) + "\n";
    }
    drawn_ = true;
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace scalelink::tool
