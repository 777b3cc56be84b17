// The service's log: one line per event on standard error, as text
// ("scalelink serve: EVENT key=value ...") or, with --log-format json, as
// one JSON object ({"time", "event", ...}).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace scalelink::tool {

void SetLogJson(bool json);
// fields: an object of strings, numbers and booleans.
void LogEvent(const std::string& event, const nlohmann::json& fields = nlohmann::json::object());

}  // namespace scalelink::tool
