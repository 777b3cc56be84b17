#include "batch_file.h"

#include "scale/master_data.h"

#include "commands/name_tables.h"
#include "protocol/record_types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scalelink::tool {
namespace {

const char* const kOperationNames[] = {"WRITE",  "DELETE", "READ",     "READ GE",   "READ LE",
                                       "READ G", "READ L", "READ ALL", "DELETE ALL"};

bool ReadWholeFile(const std::string& path, std::string& data, std::string& error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    const int readError = errno;
    std::fclose(in);
    if (failed) {
        error = "cannot read \"" + path + "\": " + std::strerror(readError);
        return false;
    }
    return true;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Fields 1 and 2 of a section header line: the type name and the operation.
void HeaderNames(const std::string& line, std::string& type, std::string& operation)
{
    std::string body = line.substr(1);
    if (!body.empty() && body.back() == ']') body.pop_back();
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = body.find(',', start)) != std::string::npos; start = at + 1)
        fields.push_back(body.substr(start, at - start));
    fields.push_back(body.substr(start));
    type = fields.size() > 1 ? fields[1] : "";
    operation = fields.size() > 2 ? fields[2] : "";
}

}  // namespace

std::string CommandName(const CMDHEADER& command)
{
    const char* type = TypeNameByCode(command.wType);
    const int op = command.wCtrl & 0xF;
    return (type != nullptr ? std::string(type) : "type " + std::to_string(command.wType)) + " " +
           (op < 9 ? kOperationNames[op] : "operation " + std::to_string(op));
}

bool ReadTextBatch(const std::string& path, int mode, TextBatch& out, std::string& error)
{
    std::string data;
    if (!ReadWholeFile(path, data, error)) return false;
    std::vector<std::string> lines;
    std::vector<size_t> numbers;
    SplitRecordLines(data, lines, numbers);
    const bool headerFirst = !lines.empty() && lines[0][0] == '[';
    const bool deleteAllFirst = !lines.empty() && Upper(lines[0]) == "D:A";
    if (mode == kModeAuto) mode = headerFirst ? kModeSection : deleteAllFirst ? kModeDeleteAll : kModePlain;
    out = TextBatch{};
    out.mode = mode;
    const std::string where = path + ":" + (numbers.empty() ? "1" : std::to_string(numbers[0]));

    size_t first = 0;  // first data line
    if (mode == kModeSection) {
        if (!headerFirst) {
            error = where + ": not a section header such as [KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]";
            return false;
        }
        std::string operation;
        HeaderNames(lines[0], out.typeName, operation);
        out.typeCode = TypeCodeByName(out.typeName);
        out.operation = OperationCodeByName(operation);
        if (out.typeCode < 0) {
            error = where + ": unknown record type \"" + out.typeName + "\" in the section header";
            return false;
        }
        if (out.operation < 0) {
            error = where + ": unknown operation \"" + operation + "\" in the section header";
            return false;
        }
        if (out.operation >= 4 && out.operation <= 6) {
            error = where + ": a " + operation + " section sends nothing; use READ, READ GE or READ ALL";
            return false;
        }
        out.report = ReportFlagByName(out.typeName) == 1;
        if (out.report && !(out.operation == 2 || out.operation == 3 || out.operation == 7)) {
            error = where + ": a report section reads (READ or READ GE), it cannot " + operation;
            return false;
        }
        first = 1;
    } else {
        if (headerFirst && mode != kModeSkipFirst) {
            error = where + ": a section header, which file mode " + std::to_string(mode) +
                    " would send as a PLU line; use --mode 4 (or leave --mode out)";
            return false;
        }
        out.typeName = "PLU";
        out.deletesAllFirst = mode == kModeDeleteAll && deleteAllFirst;
        if (mode == kModeSkipFirst || out.deletesAllFirst) first = 1;
    }
    if (!out.report) out.type = FindConverter(out.typeName);
    if (out.Writes()) {
        out.dataLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end());
        out.lineNumbers.assign(numbers.begin() + static_cast<std::ptrdiff_t>(std::min(first, numbers.size())),
                               numbers.end());
        if (out.type != nullptr && !out.type->memory &&
            !CheckRecordLines(*out.type, out.dataLines, out.lineNumbers, path, ",", error))
            return false;
    }
    return true;
}

bool ReadPacketFile(const std::string& path, std::vector<BatchPacket>& out, std::string& error)
{
    std::string data;
    if (!ReadWholeFile(path, data, error)) return false;
    out.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t at = 0;
    while (at < data.size()) {
        BatchPacket p;
        p.offset = at;
        if (data.size() - at < sizeof(CMDHEADER)) {
            error = path + ": the file ends inside a command header at byte " + std::to_string(at);
            return false;
        }
        // CMDHEADER: byLead, wType, wCtrl, wParam (little-endian), byParam.
        p.command.byLead = bytes[at];
        p.command.wType = static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8);
        p.command.wCtrl = static_cast<uint16_t>(bytes[at + 3] | bytes[at + 4] << 8);
        p.command.wParam = static_cast<uint16_t>(bytes[at + 5] | bytes[at + 6] << 8);
        p.command.byParam = bytes[at + 7];
        at += sizeof(CMDHEADER);
        const RECTYPEINFO* type = RecordTypeInfo(p.command.wType);
        if (type == nullptr || type->recordSize <= 0) {
            error = path + ": the header at byte " + std::to_string(p.offset) + " names the record type code " +
                    std::to_string(p.command.wType) + ", which is not known";
            return false;
        }
        p.recordSize = static_cast<uint32_t>(type->recordSize);
        const size_t left = data.size() - at;
        const size_t whole = left / p.recordSize;
        // As the library reads them: no more than its 4096-byte request holds.
        const size_t most = std::min<size_t>(static_cast<size_t>(type->recordsPerPacket), 4096 / p.recordSize);
        p.count = static_cast<int>(std::min(whole, most));
        // Only the last packet may hold fewer records than a packet holds, and
        // it ends the file exactly.
        const size_t end = at + static_cast<size_t>(p.count) * p.recordSize;
        if (p.count == 0 || (static_cast<size_t>(p.count) < most && end != data.size())) {
            error = path + ": the file ends inside a " + CommandName(p.command) + " record at byte " +
                    std::to_string(end) + " (records of this type are " + std::to_string(p.recordSize) + " bytes)";
            return false;
        }
        p.records.assign(bytes + at, bytes + at + static_cast<size_t>(p.count) * p.recordSize);
        at += static_cast<size_t>(p.count) * p.recordSize;
        out.push_back(std::move(p));
    }
    return true;
}

}  // namespace scalelink::tool
