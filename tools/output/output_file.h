// A file written under a temporary name in its own directory and renamed to
// its name only when complete, so that a file of that name is never a
// partial one: a failed or interrupted run leaves the old file (or none).
// A symbolic link is followed: the file it names is the one written, and the
// link stays. A path that names a device, a FIFO or another file that is
// not a regular one is never replaced: it is opened and written in place
// (-o /dev/null discards); a directory or a socket is refused.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace scalelink::tool {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file next to the file path names (after its
    // links), or opens a non-regular file in place. False with error set.
    bool Open(const std::string& path, std::string& error);
    // False once a write has failed.
    bool Write(std::string_view text);
    // Flushes, closes and renames the file to its name. False with error set
    // (the temporary file is then removed).
    bool Commit(std::string& error);
    // "cannot write \"PATH\": REASON" after a failed Write.
    std::string WriteError() const;

private:
    void Discard();
    std::string path_, target_, temp_;
    bool inPlace_ = false;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

}  // namespace scalelink::tool
