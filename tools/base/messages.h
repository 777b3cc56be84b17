// Messages on standard error besides the errors: what was done (unless
// --quiet) and the steps on the way (with --verbose), and counted nouns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink::tool {

// "1 PLU record", "2 PLU records", "0 exchanges".
std::string Plural(uint64_t n, std::string_view noun);

enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity v);
Verbosity CurrentVerbosity();

// "scalelink SUBCOMMAND: message" on standard error: an error, always shown.
void PrintError(const char* subcommand, const char* message);

// "scalelink SUBCOMMAND: message" on standard error, unless --quiet.
void Tell(const char* subcommand, const std::string& message);
// The same, only with --verbose.
void TellVerbose(const char* subcommand, const std::string& message);

}  // namespace scalelink::tool
