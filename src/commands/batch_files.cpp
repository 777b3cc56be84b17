// Batch files against one open line: LoadTxtFile (text batch files of record
// lines, optionally headed by a section header line), LoadBinFile (packet
// files of command headers and binary records) and ProcFile.
#include "commands/batch_files.h"

#include "commands/command_text.h"
#include "commands/text_stream.h"
#include "line/line_table.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "protocol/exchange.h"
#include "protocol/name_tables.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/number_text.h"
#include "records/token_list.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace scalelink {
namespace {

// A line is read in pieces of at most this many bytes (one less than the
// line buffer of kBufferSize bytes, for the terminating zero).
constexpr size_t kLineMax = kBufferSize - 1;
constexpr int kPacketFileKind = 6;
// Pause before returning from an aborted or failed PLU load.
constexpr int kStopPauseMs = 20;

constexpr const char* kDefaultCommand = "PLU,WRITE,0,0,0,0";
constexpr const char* kDeleteAllPlu = "PLU,DELETE ALL,0,0,0,0";
constexpr const char* kMarker = "KQ_STAND_FIRE";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is read: a directory, a device or a FIFO could end the
// load at once as if empty, or never.
File OpenForReading(const char* fileName) { return File(platform::OpenRegularFile(fileName)); }

// Reads the next line of a text file into line (kLineMax + 1 bytes): at most
// kLineMax bytes, up to and including a line feed. A carriage return directly
// before a line feed is dropped, so files with "\r\n" line ends read as with
// "\n". The line feed itself is not stored. Returns false at the end of the
// file when nothing was read; length is the bytes stored up to the first
// zero byte: every line goes on as a zero-terminated text, so bytes after a
// zero would be counted but never seen (and would hide the PLU line batched
// after it).
bool ReadLine(std::FILE* f, char* line, size_t& length)
{
    length = 0;
    bool any = false;
    while (length < kLineMax) {
        int c = std::getc(f);
        if (c == EOF) break;
        any = true;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, f);
            }
        }
        if (c == '\n') break;
        line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    length = std::strlen(line);
    return any;
}

// What a section header line names: the command line and the three range
// text fields.
struct Section {
    std::string command;    // e.g. "PLU,WRITE,0,0,0,0"
    std::string lower;      // range text fields; empty outside file mode 4
    std::string upper;
    std::string third;
};

// Builds the command line from a section header line
// "[KQ_STAND_FIRE,type,operation,lower,upper,third,value,value]": fields 1 to
// 6 as they stand and field 7 without its last character, the closing "]".
// The usual short form "[KQ_STAND_FIRE,PLU,WRITE,0,0,0,0]" has no field 7:
// its "]" closes field 6 and is dropped there, so that the header written
// back reads the same.
void ReadSectionHeader(std::string_view header, Section& section)
{
    CTokenList fields(header, ",");
    std::string_view field[8];
    for (int i = 0; i < 8; ++i) field[i] = fields.Field(i);
    const int last = fields.Count() >= 8 ? 7 : fields.Count() - 1;
    if (last == 7 && !field[7].empty()) field[7].remove_suffix(1);
    if (last > 0 && last < 7 && field[last].ends_with(']')) field[last].remove_suffix(1);
    section.command.clear();
    for (int i = 1; i <= 7; ++i) {
        section.command += field[i];
        if (i < 7) section.command += ',';
    }
    section.command += ",0,0,0,0,0,0";
    section.lower = field[3];
    section.upper = field[4];
    section.third = field[5];
}

// "[KQ_STAND_FIRE,f0,f1,f2,f3,f4,f5]\r\n" from fields 0 to 5 of the command line.
std::string WrittenSectionHeader(std::string_view command)
{
    CTokenList fields(command, ",");
    std::string text = "[";
    text += kMarker;
    for (int i = 0; i <= 5; ++i) {
        text += ',';
        text += fields.Field(i);
    }
    text += "]\r\n";
    return text;
}

struct TextLoad {
    CLine& line;
    ReportReader readReport;
    std::array<unsigned char, kBufferSize> binOut{};
    std::array<char, kBufferSize> textOut{};

    // loopStep: an exchange of the write loop, which checks the active flag
    // before each line (TextStream).
    int Stream(const CMDHEADER& command, const char* text, size_t length, bool loopStep = false)
    {
        return TextStream(command, std::string_view(text, length), binOut, textOut, line, "\t", ",", loopStep);
    }

    int Report(const CMDHEADER& command, std::string_view typeName, const char* text, size_t length)
    {
        if (readReport == nullptr) return -1;
        return readReport(command, typeName, std::string_view(text, length), binOut, textOut, line, ",");
    }

    void Progress(int count)
    {
        char text[kNumberTextMax + 1];
        text[FormatSigned(text, count)] = '\0';
        line.NotifyProgress(text);
    }
};

// Two PLU lines per call of the text stream processor, joined by a tab. The
// buffer holds "line\t" or "line\tline\t"; the last tab becomes the text's
// terminating zero when it is sent, so two lines fit while their lengths and
// two tabs fit the kBufferSize bytes.
class PluBatch {
public:
    bool Empty() const { return count_ == 0; }
    int Count() const { return count_; }
    bool Fits(size_t length) const { return used_ + length + 1 <= kBufferSize; }

    // Requires Fits(length).
    void Append(const char* text, size_t length)
    {
        std::memcpy(buffer_.data() + used_, text, length);
        used_ += length;
        buffer_[used_++] = '\t';
        ++count_;
    }

    // Sends the buffer without its trailing tab, then empties it.
    int Send(TextLoad& load, const CMDHEADER& command)
    {
        buffer_[used_ - 1] = '\0';
        const int result = load.Stream(command, buffer_.data(), used_ - 1, true);
        used_ = 0;
        count_ = 0;
        return result;
    }

private:
    std::array<char, kBufferSize> buffer_{};
    size_t used_ = 0;
    int count_ = 0;
};

int WriteLoop(std::FILE* f, TextLoad& load, const CMDHEADER& command)
{
    std::array<char, kLineMax + 1> text{};
    size_t length = 0;
    int total = 0;
    const bool plu = command.wType == kPluType;
    PluBatch batch;
    for (;;) {
        // Checked before every line, skipped ones too, so that Set_Active
        // also ends a long run of empty lines. A PLU line still waiting in
        // the batch is not sent.
        if (!load.line.IsActive()) {
            platform::SleepMs(kStopPauseMs);
            return -1;
        }
        if (!ReadLine(f, text.data(), length)) break;
        if (length == 0) continue;
        if (!plu) {
            const int result = load.Stream(command, text.data(), length, true);
            if (result < 0) return result;
            load.Progress(++total);
        } else {
            if (!batch.Fits(length)) {
                // The waiting line and this one do not fit together: the
                // waiting line goes alone.
                const int result = batch.Send(load, command);
                load.Progress(total);
                if (result < 0) {
                    platform::SleepMs(kStopPauseMs);
                    return result;
                }
            }
            batch.Append(text.data(), length);
            ++total;
            if (batch.Count() == 2) {
                const int result = batch.Send(load, command);
                load.Progress(total);
                if (result < 0) {
                    platform::SleepMs(kStopPauseMs);
                    return result;
                }
            }
        }
    }
    if (plu && !batch.Empty()) {
        const int result = batch.Send(load, command);
        load.Progress(total);
        if (result < 0) {
            platform::SleepMs(kStopPauseMs);
            return result;
        }
    }
    return 0;
}

bool IsDeleteAllMark(std::string_view text)
{
    return text.size() == 3 && (text[0] == 'D' || text[0] == 'd') && text[1] == ':' &&
           (text[2] == 'A' || text[2] == 'a');
}

}  // namespace

int LoadText(const char* fileName, int handle, int scaleType, int fileMode, ReportReader readReport)
{
    File file = OpenForReading(fileName);
    if (!file) return -1;
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    line->SetScaleType(static_cast<uint16_t>(scaleType));

    TextLoad load{*line, readReport};
    Section section;
    std::array<char, kLineMax + 1> first{};
    size_t length = 0;
    if (fileMode == 3) {
        ReadLine(file.get(), first.data(), length);
        if (IsDeleteAllMark(std::string_view(first.data(), length))) {
            CMDHEADER deleteAll{};
            CommandFromNames(kDeleteAllPlu, deleteAll, ",");
            load.Stream(deleteAll, kDeleteAllPlu, std::strlen(kDeleteAllPlu));
            line->NotifyProgress("1");
        } else {
            std::rewind(file.get());
        }
    } else if (fileMode == 1 || fileMode == 4) {
        ReadLine(file.get(), first.data(), length);
        if (fileMode == 4) ReadSectionHeader(std::string_view(first.data(), length), section);
    }
    if (fileMode != 4) section.command = kDefaultCommand;

    CMDHEADER command{};
    const int converted = CommandFromNames(section.command, command, ",");
    if (converted < 0) return converted;

    const std::string written = WrittenSectionHeader(section.command);
    line->NotifyRecord(written.c_str(), static_cast<int>(written.size()));

    int operation = OperationOf(command.wCtrl);
    if (operation == kReadAll) {
        command.wCtrl = static_cast<uint16_t>((command.wCtrl & 0xFF0) | kReadGe);
        operation = kReadGe;
        section.lower = "0";
        section.upper = "9999999";
    }
    if (operation != kWrite) {
        // The rest of the file is not read.
        const std::string range = section.lower + "," + section.upper + "," + section.third + ",0,0,0,0,0,0,0,0,0,0,0,";
        const std::string typeName(CTokenList(section.command, ",").Field(0));
        if (ReportFlagByName(typeName) != 0)
            return load.Report(command, typeName, range.c_str(), range.size());
        return load.Stream(command, range.c_str(), range.size());
    }
    return WriteLoop(file.get(), load, command);
}

int LoadPackets(const char* fileName, int handle, int fileKind, bool stopAtFailure)
{
    File file = OpenForReading(fileName);
    if (!file) return -1;
    const std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    if (fileKind != kPacketFileKind) return 0;

    std::array<unsigned char, kBufferSize> request{};
    std::array<unsigned char, kBufferSize> binOut{};
    std::array<char, kBufferSize> textOut{};
    unsigned char raw[wire::kCommandSize];
    for (;;) {
        // Set_Active(line, 0) ends the load before the next packet.
        if (!line->IsActive()) return -1;
        if (line->IsRetired()) return kNoReply;
        if (std::fread(raw, 1, sizeof raw, file.get()) != sizeof raw) break;
        CMDHEADER command{};
        std::memcpy(&command, raw, sizeof command);
        request.fill(0);
        const RECTYPEINFO* type = FindRecordType(command.wType);
        // A type the table does not know has no record size: its header
        // reads no records and is dropped like a header at the end.
        int count = 0;
        if (type != nullptr && type->recordSize > 0) {
            const int fit = static_cast<int>(request.size()) / type->recordSize;
            const int most = type->recordsPerPacket < fit ? type->recordsPerPacket : fit;
            const size_t size = static_cast<size_t>(type->recordSize);
            while (count < most &&
                   std::fread(request.data() + static_cast<size_t>(count) * size, 1, size, file.get()) == size)
                ++count;
        }
        if (count == 0) continue;
        const int result = BinaryExchange(
            command, {request.data(), static_cast<size_t>(count) * static_cast<size_t>(type->recordSize)}, count,
            binOut, textOut, *line, "\t", true);
        if (stopAtFailure && result < 0) return result;
    }
    return 0;
}

int ProcessFile(const char* fileName, int line, int value, int fileMode, ReportReader readReport)
{
    if (!FillRecordTypeTable()) return 0;
    return fileMode == 0 ? LoadPackets(fileName, line, value) : LoadText(fileName, line, value, fileMode, readReport);
}

}  // namespace scalelink
