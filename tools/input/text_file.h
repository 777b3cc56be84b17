// Input files read line by line with fixed buffers, so that memory does not
// grow with the file: a regular file or standard input, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// No record's text is longer; a longer line is refused rather than read.
constexpr size_t kMaxLineBytes = 65536;
// What a line reader holds at first.
constexpr size_t kFirstBufferBytes = 16384;

// An input file, opened once and read by any number of LineReaders.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens path, "-" being standard input. A directory, a device, a FIFO
    // or a socket is refused at once (a FIFO is opened without waiting for
    // a writer). Standard input that is not a regular file is copied to an
    // unnamed temporary file first, so that it can be read more than once.
    // False with error set ("cannot read \"PATH\": REASON").
    bool Open(const std::string& path, std::string& error);

    // The name for messages: the path, or "stdin".
    const std::string& Name() const { return name_; }
    int Descriptor() const { return fd_; }
    // Where the file's contents start (standard input may be positioned).
    int64_t Start() const { return start_; }
    // A path that names the open file for the library's loaders.
    std::string ProcPath() const;

    // For a text file: when it starts with a UTF-16 byte-order mark (little
    // or big endian, a spreadsheet's "Unicode text"), reads it as UTF-16 into
    // an unnamed temporary file in UTF-8, which is then what is read. False
    // with error set ("FILE: not valid UTF-16: ...") for a file that is not
    // UTF-16 after all (an odd length, a lone surrogate).
    bool DecodeUtf16(std::string& error);

private:
    int fd_ = -1;
    bool own_ = false;
    int64_t start_ = 0;
    std::string name_;
};

// The lines of a TextFile from its start, each reader with its own position
// (several threads may read one file). Lines end in "\n"; a "\r" before it
// is dropped; empty lines are skipped, and so is a UTF-8 byte-order mark at
// the start of the file.
class LineReader {
public:
    explicit LineReader(const TextFile& file);

    // The next non-empty line without its line end, valid until the next
    // call; false at the end of the file or after an error (Error()).
    bool Next(std::string_view& line);
    // The number in the file of the line last returned (1 for the first).
    size_t Number() const { return number_; }
    // Why Next failed, naming the file and line; empty at the end of the file.
    const std::string& Error() const { return error_; }

private:
    bool Fill();

    const TextFile& file_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;  // unread bytes in buffer_
    int64_t offset_ = 0;          // of buffer_[end_] in the file
    bool eof_ = false;
    size_t number_ = 0;
    std::string error_;
};

}  // namespace scalelink::tool
