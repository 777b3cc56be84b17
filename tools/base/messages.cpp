/*
 * Formats each message as one line for standard error. Tell and TellVerbose first consult one
 * process-wide verbosity, atomic so that threads may read it while another sets it; PrintError
 * does not consult it.
 */
#include "base/messages.h"

#include <atomic>
#include <cstdio>

namespace scalelink::tool {

void PrintError(const char* subcommand, const char* message)
{
    std::fprintf(stderr, "scalelink %s: %s\n", subcommand, message);
}

namespace {

std::atomic<Verbosity> gVerbosity{Verbosity::kNormal};

void Print(const char* subcommand, const std::string& message)
{
    // One call, so that lines from several threads do not mix.
    const std::string line = std::string("scalelink ") + subcommand + ": " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

std::string Plural(uint64_t n, std::string_view noun)
{
    // Only appends an "s", so noun must form its plural that way; 0 takes the plural too.
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

void SetVerbosity(Verbosity v) { gVerbosity = v; }
Verbosity CurrentVerbosity() { return gVerbosity; }

void Tell(const char* subcommand, const std::string& message)
{
    if (gVerbosity != Verbosity::kQuiet) Print(subcommand, message);
}

void TellVerbose(const char* subcommand, const std::string& message)
{
    if (gVerbosity == Verbosity::kVerbose) Print(subcommand, message);
}

}  // namespace scalelink::tool
