// What push, delete, load and restore tell the state store before they change
// records on scales, so that a later sync does not trust what they changed:
// records put in doubt (sent again by the next sync), or a type forgotten
// (compared with the scale in full by the next sync). A store that does not
// exist is left so: nothing knows those scales.
#pragma once

#include "cli/arguments.h"
#include "base/line_list.h"
#include "state/state_store.h"

#include <functional>
#include <string>
#include <vector>

namespace scalelink::tool {

// Adds --state PATH to args.
void AddStateOption(Arguments& args, std::string& path);

// Runs mark on the store at path (the default when empty) for the address
// of each line, when the store exists. False with error set when the store
// cannot be opened or a mark fails.
bool MarkState(const std::string& path, const std::vector<LineSpec>& lines,
               const std::function<bool(StateStore& state, const std::string& address, std::string& error)>& mark,
               std::string& error);

}  // namespace scalelink::tool
