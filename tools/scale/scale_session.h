// The program's session with one scale: a client session for a line of the
// program's line list, registered for Ctrl-C while it lives.
#pragma once

#include "client/session.h"
#include "base/line_list.h"

#include <string>

namespace scalelink::tool {

class ScaleSession : public client::Session {
public:
    explicit ScaleSession(LineSpec spec);
    ~ScaleSession() override;

    // Connects and, when probe is set, runs the strict probe. On failure
    // error says why in a few words.
    bool Open(bool probe, std::string& error);
    const LineSpec& Spec() const { return spec_; }

private:
    LineSpec spec_;
    int registered_ = 0;
};

}  // namespace scalelink::tool
