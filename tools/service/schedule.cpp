#include "service/schedule.h"

#include "base/input_file.h"
#include "fleet/fleet_file.h"
#include "service/numbers.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace scalelink::tool {
namespace {

bool ParseWhen(const std::string& text, ScheduleEntry& e)
{
    int64_t n = 0;
    if (text.rfind("every:", 0) == 0 && text.size() > 7) {
        const char unit = text.back();
        const int64_t scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 0;
        if (scale == 0 || !ParseWhole(text.substr(6, text.size() - 7), 1, 1000000, n)) return false;
        e.everySeconds = n * scale;
        return true;
    }
    if (text.rfind("at:", 0) == 0 && text.size() == 8 && text[5] == ':') {
        int64_t h = 0, m = 0;
        if (!ParseWhole(text.substr(3, 2), 0, 23, h) || !ParseWhole(text.substr(6, 2), 0, 59, m)) return false;
        e.atMinute = static_cast<int>(h * 60 + m);
        return true;
    }
    return false;
}

bool ValidTarget(const std::string& t)
{
    if (t == "all") return true;
    if (t.rfind("tag:", 0) == 0) return t.size() > 4;
    if (t.rfind("scales:", 0) == 0) {
        std::stringstream names(t.substr(7));
        std::string name;
        bool any = false;
        while (std::getline(names, name, ',')) {
            if (!IsScaleName(name)) return false;
            any = true;
        }
        return any;
    }
    return false;
}

SystemTime AtTime(SystemTime day, int minute, int dayOffset)
{
    const std::time_t c = std::chrono::system_clock::to_time_t(day);
    std::tm tm{};
    localtime_r(&c, &tm);
    tm.tm_hour = minute / 60;
    tm.tm_min = minute % 60;
    tm.tm_sec = 0;
    tm.tm_mday += dayOffset;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

bool ReadScheduleFile(const std::string& path, std::vector<ScheduleEntry>& out, std::string& error)
{
    // A regular file of bounded size, as every input file of the program.
    std::string whole;
    if (!ReadInputFile(path, "the schedules", kMaxListFileBytes, whole, error)) return false;
    std::istringstream in(whole);
    std::vector<ScheduleEntry> read;
    std::string text;
    for (size_t number = 1; std::getline(in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fields(text);
        ScheduleEntry e;
        if (!(fields >> e.name)) continue;
        std::string word;
        if (!(fields >> e.when >> e.target >> e.kind)) {
            error = where + "a line is NAME WHEN TARGET WHAT";
            return false;
        }
        while (fields >> word) e.args.push_back(word);
        if (!IsScaleName(e.name)) {
            error = where + "a name is letters, digits, \".\", \"_\" and \"-\"";
            return false;
        }
        for (const ScheduleEntry& other : read)
            if (other.name == e.name) {
                error = where + "the name " + e.name + " comes twice";
                return false;
            }
        if (!ParseWhen(e.when, e)) {
            error = where + "WHEN is every:N (with s, m or h) or at:HH:MM";
            return false;
        }
        if (!ValidTarget(e.target)) {
            error = where + "TARGET is all, tag:TAG or scales:NAME,NAME";
            return false;
        }
        if (e.kind == "sync") {
            if (e.args.size() < 2) {
                error = where + "sync takes TYPE FILE";
                return false;
            }
            for (size_t i = 2; i < e.args.size(); ++i) {
                const std::string& a = e.args[i];
                int64_t n = 0;
                if (a != "--delete" && a != "--force" &&
                    !(a.rfind("--max-delete=", 0) == 0 && ParseWhole(a.substr(13), 0, 1LL << 40, n))) {
                    error = where + "sync takes --delete, --force and --max-delete=N, not \"" + a + "\"";
                    return false;
                }
            }
        } else if (e.kind == "collect") {
            if (e.args.empty()) {
                error = where + "collect takes REPORT...";
                return false;
            }
        } else {
            error = where + "WHAT is sync or collect";
            return false;
        }
        e.what = e.kind;
        for (const std::string& a : e.args) e.what += " " + a;
        read.push_back(std::move(e));
    }
    out = std::move(read);
    return true;
}

SystemTime NextRun(const ScheduleEntry& e, SystemTime after, SystemTime origin)
{
    if (e.everySeconds > 0) {
        const auto period = std::chrono::seconds(e.everySeconds);
        if (after < origin) return origin;
        const auto periods = (after - origin) / period + 1;
        return origin + std::chrono::duration_cast<SystemTime::duration>(period * periods);
    }
    for (int day = 0; day < 3; ++day) {
        const SystemTime t = AtTime(after, e.atMinute, day);
        if (t > after) return t;
    }
    return AtTime(after, e.atMinute, 1);
}

SystemTime LastDue(const ScheduleEntry& e, SystemTime now)
{
    if (e.everySeconds > 0) return now - std::chrono::seconds(e.everySeconds);
    const SystemTime today = AtTime(now, e.atMinute, 0);
    return today <= now ? today : AtTime(now, e.atMinute, -1);
}

std::string IsoTime(SystemTime t)
{
    const std::time_t c = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&c, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool ParseIsoTime(const std::string& text, SystemTime& out)
{
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z')
        return false;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    out = std::chrono::system_clock::from_time_t(timegm(&tm));
    return true;
}

bool ScheduleBook::Open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    std::ifstream in(path);
    if (!in) return true;
    try {
        runs_ = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        error = "the schedules' results \"" + path + "\" are not JSON: " + e.what();
        return false;
    }
    if (!runs_.is_object()) runs_ = nlohmann::json::object();
    return true;
}

nlohmann::json ScheduleBook::Last(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_.contains(name) ? runs_[name] : nlohmann::json();
}

void ScheduleBook::Record(const std::string& name, const nlohmann::json& run)
{
    std::lock_guard<std::mutex> lock(mutex_);
    runs_[name] = run;
    if (path_.empty()) return;
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << runs_.dump(1) << "\n";
        if (!out) return;
    }
    std::rename(temporary.c_str(), path_.c_str());
}

}  // namespace scalelink::tool
