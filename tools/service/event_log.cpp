#include "service/event_log.h"

#include "state/state_store.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace scalelink::tool {
namespace {

std::atomic<bool> gJson{false};
std::mutex gMutex;

// A text value without line ends, quoted when it holds a blank or a quote.
std::string TextValue(const nlohmann::json& value)
{
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.find_first_of(" \"") == std::string::npos && !text.empty()) return text;
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void SetLogJson(bool json) { gJson = json; }

void LogEvent(const std::string& event, const nlohmann::json& fields)
{
    std::string line;
    if (gJson) {
        nlohmann::json j = {{"time", UtcNow()}, {"event", event}};
        for (const auto& [key, value] : fields.items()) j[key] = value;
        line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        line = "scalelink serve: " + event;
        for (const auto& [key, value] : fields.items()) line += " " + key + "=" + TextValue(value);
        line += "\n";
    }
    std::lock_guard<std::mutex> lock(gMutex);
    for (size_t at = 0; at < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
}

}  // namespace scalelink::tool
