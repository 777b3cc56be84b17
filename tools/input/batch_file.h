// What a batch file holds, read by the program before it hands the file to
// a scale: the command of a text batch file (from its section header line
// and file mode) with its data lines, and the packets of a packet file.
#pragma once

#include "input/converter_table.h"

#include <scalelink/scalelink.h>

#include <cstdint>
#include <string>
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
    bool report = false;         // a report section (read through report retrieval)
    bool deletesAllFirst = false;  // mode 3 with the first line "D:A"
    const ConverterEntry* type = nullptr;  // master-data type; null for a report
    std::vector<std::string> dataLines;    // the lines a WRITE sends, without line ends
    std::vector<size_t> lineNumbers;       // each data line's line number in the file

    bool Writes() const { return operation == 0; }
    // READ, READ GE or READ ALL, whose records come back.
    bool Reads() const { return operation == 2 || operation == 3 || operation == 7; }
};

// Reads a text batch file as the library will: lines end in "\n" or "\r\n",
// empty lines are skipped, the first line has the role the mode gives it.
// False with error set (one line, naming the file and line) when the file
// cannot be read, the mode does not fit its first line, the section header
// names an unknown type or operation, or a data line has no key of the type.
bool ReadTextBatch(const std::string& path, int mode, TextBatch& out, std::string& error);

struct BatchPacket {
    CMDHEADER command{};
    size_t offset = 0;  // of its header in the file
    int count = 0;      // records
    uint32_t recordSize = 0;
    std::vector<unsigned char> records;
};

// Splits a packet file into packets: an 8-byte command header, then up to
// the type's records per packet, each exactly the type's record size. False
// with error set when the file cannot be read, a header names a type code the
// record type table does not know, or the file ends inside a record.
bool ReadPacketFile(const std::string& path, std::vector<BatchPacket>& out, std::string& error);

// "PLU WRITE" for a command header: the type name (or "type N") and the
// operation name.
std::string CommandName(const CMDHEADER& command);

}  // namespace scalelink::tool
