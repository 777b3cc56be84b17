// What a batch file holds, read by the program before and while it hands the
// file to a scale: the command of a text batch file (from its section
// header line and file mode) with its data records, and the packets of a
// packet file. Both are read with fixed buffers, so memory does not grow
// with the file.
#pragma once

#include "input/converter_table.h"
#include "input/text_file.h"

#include <scalelink/scalelink.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// File modes of a text batch file.
constexpr int kModePlain = 0;      // every line a PLU line
constexpr int kModeSkipFirst = 1;  // first line ignored
constexpr int kModeDeleteAll = 3;  // first line "D:A": delete every PLU first
constexpr int kModeSection = 4;    // first line a section header
// Detects the mode from the first line: a section header gives 4, "D:A" 3,
// anything else 0.
constexpr int kModeAuto = -1;

struct TextBatch {
    int mode = kModePlain;       // as given, or as detected
    std::string typeName;        // "PLU" unless a section header names another
    int typeCode = 207;
    int operation = 0;           // operation code, 0 WRITE
    std::string header;          // the section header line, if any
    bool report = false;         // a report section (read through report retrieval)
    bool deletesAllFirst = false;  // mode 3 with the first line "D:A"
    const ConverterEntry* type = nullptr;  // master-data type; null for a report
    bool skipsFirstLine = false;  // the first non-empty line is not data
    uint64_t records = 0;         // data records a WRITE sends
    bool lenient = false;         // records checked by their key only, not every field

    bool Writes() const { return operation == 0; }
    // READ, READ GE or READ ALL, whose records come back.
    bool Reads() const { return operation == 2 || operation == 3 || operation == 7; }
    // A WRITE of master-data records, which the program sends itself.
    bool WritesRecords() const { return Writes() && type != nullptr && !type->memory; }
};

// Reads a text batch file as the library will: lines end in "\n" or "\r\n",
// empty lines are skipped, the first line has the role the mode gives it, a
// tab on a line separates further records. False with error set (one line,
// naming the file and line) when the file cannot be read, the mode does not
// fit its first line, the section header names an unknown type or
// operation, or a data record of a WRITE has no key of the type or, unless
// lenient, a field the record cannot hold as written ("FILE:LINE: field
// NAME: ...", as push checks its lines).
bool ReadTextBatch(const TextFile& file, int mode, TextBatch& out, std::string& error, bool lenient = false);

// The data records of a WRITE batch in file order, each checked again as it
// is read.
class BatchRecords {
public:
    BatchRecords(const TextFile& file, const TextBatch& batch);
    // False at the end, or with error set.
    bool Next(std::string_view& record, std::string& error);

private:
    const TextFile& file_;
    const TextBatch& batch_;
    LineReader reader_;
    bool first_ = true;
    std::string_view rest_;  // records left on the current line
    bool inLine_ = false;
};

struct BatchPacket {
    CMDHEADER command{};
    size_t offset = 0;  // of its header in the file
    int count = 0;      // records
    uint32_t recordSize = 0;
    std::vector<unsigned char> records;
};

// The packets of a packet file, one at a time: an 8-byte command header,
// then up to the type's records per packet, each exactly the type's record
// size. Next fails (error set) when a header names a type code the record
// type table does not know, or the file ends inside a header or record.
class PacketReader {
public:
    explicit PacketReader(const TextFile& file) : file_(file) {}
    // The next packet; false at the end of the file or with error set.
    bool Next(BatchPacket& packet, std::string& error);

private:
    const TextFile& file_;
    size_t at_ = 0;
    bool last_ = false;
};

// "PLU WRITE" for a command header: the type name (or "type N") and the
// operation name.
std::string CommandName(const CMDHEADER& command);

}  // namespace scalelink::tool
