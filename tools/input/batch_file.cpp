/*
 * Reads the two kinds of batch file. For text, ReadTextBatch settles the mode and command from the
 * first line and, for a WRITE of master data, runs a BatchRecords over the whole file to check and
 * count the records; a fresh BatchRecords can then deliver them. For packets, PacketReader steps
 * through the file by its own byte offset, one header and its records per call. Both readers keep
 * references to the file, and BatchRecords also to the batch, so these must outlive them.
 */
#include "batch_file.h"

#include "input/record_check.h"

#include "protocol/name_tables.h"
#include "protocol/record_types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace scalelink::tool {
namespace {

const char* const kOperationNames[] = {"WRITE",  "DELETE", "READ",     "READ GE",   "READ LE",
                                       "READ G", "READ L", "READ ALL", "DELETE ALL"};

// Reads exactly size bytes at offset, fewer only at the end of the file.
bool ReadAt(const TextFile& file, size_t offset, unsigned char* out, size_t size, size_t& got, std::string& error)
{
    // pread may return less than asked, so the loop goes on until size bytes or the end. True with
    // got below size therefore means the file ended. Offsets count from file.Start(), not from the
    // start of the descriptor.
    got = 0;
    while (got < size) {
        const ssize_t n = pread(file.Descriptor(), out + got, size - got, file.Start() + static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read \"" + file.Name() + "\": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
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
    // The caller passes a line starting with "[", which is dropped here.
    // "[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]" splits so that field 1 is PLU and field 2 WRITE; a
    // missing field gives an empty name.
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
    // Only the low four bits hold the operation: a wCtrl of 0x12 gives 2, READ. Values from 9 to
    // 15 have no name and are shown as numbers.
    const int op = command.wCtrl & 0xF;
    return (type != nullptr ? std::string(type) : "type " + std::to_string(command.wType)) + " " +
           (op < 9 ? kOperationNames[op] : "operation " + std::to_string(op));
}

bool ReadTextBatch(const TextFile& file, int mode, TextBatch& out, std::string& error, bool lenient)
{
    LineReader reader(file);
    std::string_view firstLine;
    const bool any = reader.Next(firstLine);
    if (!reader.Error().empty()) {
        error = reader.Error();
        return false;
    }
    const std::string first(any ? firstLine : std::string_view());
    const bool headerFirst = any && first[0] == '[';
    const bool deleteAllFirst = any && Upper(first) == "D:A";
    // Only kModeAuto is replaced; a mode given by the caller stays and is checked against the
    // first line below.
    if (mode == kModeAuto) mode = headerFirst ? kModeSection : deleteAllFirst ? kModeDeleteAll : kModePlain;
    out = TextBatch{};
    out.mode = mode;
    out.lenient = lenient;
    const std::string where = file.Name() + ":" + std::to_string(any ? reader.Number() : 1);

    if (mode == kModeSection) {
        if (!headerFirst) {
            error = where + ": not a section header such as [KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]";
            return false;
        }
        std::string operation;
        HeaderNames(first, out.typeName, operation);
        out.header = first;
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
        // Codes 4 to 6 are READ LE, READ G and READ L in kOperationNames.
        if (out.operation >= 4 && out.operation <= 6) {
            error = where + ": a " + operation + " section sends nothing; use READ, READ GE or READ ALL";
            return false;
        }
        out.report = ReportFlagByName(out.typeName) == 1;
        if (out.report && !(out.operation == 2 || out.operation == 3 || out.operation == 7)) {
            error = where + ": a report section reads (READ or READ GE), it cannot " + operation;
            return false;
        }
        out.skipsFirstLine = true;
    } else {
        // Mode 1 is exempt because it drops the first line anyway, whatever it holds.
        if (headerFirst && mode != kModeSkipFirst) {
            error = where + ": a section header, which file mode " + std::to_string(mode) +
                    " would send as a PLU line; use --mode 4 (or leave --mode out)";
            return false;
        }
        out.typeName = "PLU";
        // Mode 3 without "D:A" on the first line deletes nothing and treats that line as data.
        out.deletesAllFirst = mode == kModeDeleteAll && deleteAllFirst;
        out.skipsFirstLine = mode == kModeSkipFirst || out.deletesAllFirst;
    }
    // For a report type stays null, which makes WritesRecords false.
    if (!out.report) out.type = FindConverter(out.typeName);
    if (!out.WritesRecords()) return true;
    BatchRecords records(file, out);
    // Checks every record before the caller gets the batch, so a bad line near the end is found
    // here and not halfway through sending.
    for (std::string_view record; records.Next(record, error);) ++out.records;
    // Next assigns error at the end of the file as well, empty when all went well, so an old text
    // left in it by the caller does not count.
    return error.empty();
}

BatchRecords::BatchRecords(const TextFile& file, const TextBatch& batch) : file_(file), batch_(batch), reader_(file)
{
}

bool BatchRecords::Next(std::string_view& record, std::string& error)
{
    for (;;) {
        if (!inLine_) {
            std::string_view line;
            if (!reader_.Next(line)) {
                error = reader_.Error();
                return false;
            }
            // Applies to the first line the reader returns, and only once.
            const bool skip = first_ && batch_.skipsFirstLine;
            first_ = false;
            if (skip) continue;
            // rest_ is a view of the current line, so the next line is read only when this one is
            // used up.
            rest_ = line;
            inLine_ = true;
        }
        // A tab on a line separates further records, as the library reads it.
        const size_t tab = rest_.find('\t');
        record = rest_.substr(0, tab);
        // inLine_ decides, not whether rest_ is empty: a line ending in a tab yields one last
        // empty record, which is checked like the others.
        if (tab == std::string_view::npos)
            inLine_ = false;
        else
            rest_.remove_prefix(tab + 1);
        std::string why;
        // type is dereferenced, so this class may be used only on a batch for which
        // WritesRecords() is true.
        if (!CheckRecordLine(*batch_.type, record, ",", batch_.lenient, why)) {
            error = file_.Name() + ":" + std::to_string(reader_.Number()) + ": " + why;
            return false;
        }
        return true;
    }
}

bool PacketReader::Next(BatchPacket& p, std::string& error)
{
    // False at the end leaves error untouched, so the caller must pass it in empty to tell the end
    // from a failure.
    if (last_) return false;
    unsigned char bytes[sizeof(CMDHEADER)];
    size_t got = 0;
    if (!ReadAt(file_, at_, bytes, sizeof bytes, got, error)) return false;
    if (got == 0) return false;
    p = BatchPacket{};
    p.offset = at_;
    if (got < sizeof bytes) {
        error = file_.Name() + ": the file ends inside a command header at byte " + std::to_string(at_);
        return false;
    }
    // CMDHEADER: byLead, wType, wCtrl, wParam (little-endian), byParam.
    p.command.byLead = bytes[0];
    // Built from single bytes, so neither the host's byte order nor struct padding matters: 0xCF
    // 0x00 gives 207.
    p.command.wType = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
    p.command.wCtrl = static_cast<uint16_t>(bytes[3] | bytes[4] << 8);
    p.command.wParam = static_cast<uint16_t>(bytes[5] | bytes[6] << 8);
    p.command.byParam = bytes[7];
    const size_t records = at_ + sizeof bytes;
    const RECTYPEINFO* type = RecordTypeInfo(p.command.wType);
    // A size of zero would divide by zero below.
    if (type == nullptr || type->recordSize <= 0) {
        error = file_.Name() + ": the header at byte " + std::to_string(p.offset) + " names the record type code " +
                std::to_string(p.command.wType) + ", which is not known";
        return false;
    }
    p.recordSize = static_cast<uint32_t>(type->recordSize);
    // As the library reads them: no more than its 4096-byte request holds.
    const size_t most = std::min<size_t>(static_cast<size_t>(type->recordsPerPacket), 4096 / p.recordSize);
    // With 100-byte records and 50 per packet, most is min(50, 4096 / 100) = 40, so 4000 bytes are
    // asked for.
    p.records.resize(most * p.recordSize);
    if (!ReadAt(file_, records, p.records.data(), p.records.size(), got, error)) return false;
    p.count = static_cast<int>(got / p.recordSize);
    p.records.resize(static_cast<size_t>(p.count) * p.recordSize);
    // Only the last packet may hold fewer records than a packet holds, and
    // it ends the file exactly.
    if (p.count == 0 || got % p.recordSize != 0) {
        error = file_.Name() + ": the file ends inside a " + CommandName(p.command) + " record at byte " +
                std::to_string(records + p.records.size()) + " (records of this type are " +
                std::to_string(p.recordSize) + " bytes)";
        return false;
    }
    // A short packet means the read reached the end of the file. A full one may be the last too;
    // the next call then reads no header bytes and returns false.
    last_ = static_cast<size_t>(p.count) < most;
    at_ = records + p.records.size();
    return true;
}

}  // namespace scalelink::tool
