// ProcStrStream: text commands over a line. The operation code selects one of
// four flows: a single exchange (WRITE, READ), a ranged loop over keys
// (DELETE, READ GE), delete-all, and the memory block transfer (type 802
// WRITE).
#include "commands/text_stream.h"

#include "commands/caller_text.h"
#include "commands/memory_blocks.h"
#include "line/line_table.h"
#include "protocol/exchange.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/byte_order.h"
#include "records/number_text.h"
#include "records/token_list.h"

#include <array>
#include <cstring>

namespace scalelink {
namespace {

// Replaces the low width bytes of running by key.
uint32_t MergeKey(uint32_t running, uint32_t key, int width)
{
    if (width >= 4) return key;
    if (width <= 0) return running;
    const uint32_t mask = (1u << (8 * width)) - 1;
    return (running & ~mask) | (key & mask);
}

struct Stream {
    const CMDHEADER& command;
    const RECTYPEINFO& type;
    CLine& line;
    std::span<unsigned char> binOut;
    std::span<char> textOut;

    int Exchange(const unsigned char* request, size_t length, int count, const char* delimiter,
                 bool loopStep = false) const
    {
        return BinaryExchange(command, {request, length}, count, binOut, textOut, line, delimiter, loopStep);
    }
};

// DELETE steps the key by 1 and delivers every reply; READ GE steps by the
// type's key step and does not deliver a record past the upper key. Each
// request asks for the key after the one last answered, so a reply below the
// key asked (the same key again, or a lower one) would have the loop ask
// again for what it has been answered: that reply ends the loop with -1.
int RangedLoop(const Stream& s, int operation, unsigned char* request, int result, std::string_view text,
               const char* fieldDelimiter)
{
    CTokenList range(text, fieldDelimiter);
    const uint32_t lower = static_cast<uint32_t>(ParseInteger(range.Field(0)));
    uint32_t upper = static_cast<uint32_t>(ParseInteger(range.Field(1)));
    if (s.command.wType == kRunMessageType) upper = lower;

    const int width = s.type.keyWidth;
    const int offset = s.type.keyOffset;
    const uint32_t step = operation == kDelete ? 1u : static_cast<uint32_t>(s.type.keyStep);
    // The current key is held in 64 bits so that stepping past the largest
    // key ends the loop instead of wrapping around to key 0.
    uint64_t current = 0;
    uint32_t running = 0;
    int exchanges = 0;
    while (result >= 0 && current <= upper) {
        if (!s.line.MayGoOn()) return kNoReply;
        bool deliver = true;
        const uint32_t asked = MergeKey(running, LoadKey(request + offset, width), width);
        result = s.Exchange(request, static_cast<size_t>(s.type.recordSize), 1, fieldDelimiter, true);
        char count[kNumberTextMax + 1];
        count[FormatUnsigned(count, static_cast<uint64_t>(++exchanges))] = '\0';
        s.line.NotifyProgress(count);
        if (result <= 0) return result;

        // Without the reply's key (no binary output, or a type without
        // key) the loop walks the range by itself.
        uint32_t returned = running;
        const bool answered =
            width > 0 && s.binOut.data() != nullptr && static_cast<int64_t>(s.binOut.size()) >= offset + width;
        if (answered) returned = LoadKey(s.binOut.data() + offset, width);
        const uint32_t key = MergeKey(running, returned, width);
        if (answered && key < asked) return -1;
        current = key;
        if (operation == kReadGe && key > upper) deliver = false;
        if (deliver) s.line.NotifyRecord(s.textOut.data(), result);
        current += step;
        if (current > 0xFFFFFFFFull) break;
        running = static_cast<uint32_t>(current);
        StoreKey(request + offset, width, running);
    }
    return result;
}

}  // namespace

int TextStream(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
               std::span<char> textOut, int handle, const char* recordSeparator, const char* fieldDelimiter)
{
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    return TextStream(command, text, binOut, textOut, *line, recordSeparator, fieldDelimiter);
}

int TextStream(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
               std::span<char> textOut, CLine& line, const char* recordSeparator, const char* fieldDelimiter,
               bool loopStep)
{
    const int operation = OperationOf(command.wCtrl);
    if (command.wType == kMemoryBlockType && operation == kWrite)
        return MemoryBlocks(command, text, binOut, textOut, line, fieldDelimiter);

    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr) return -1;

    const std::string_view whole = text;
    CTokenList records;
    if (text.data() != nullptr) records.Split(whole, recordSeparator);
    const int count = records.Count();
    const int size = type->recordSize;
    // Every record of the call must fit the request buffer.
    if (static_cast<int64_t>(count) * size > static_cast<int64_t>(kBufferSize)) return -1;

    std::array<unsigned char, kBufferSize> request{};
    int result = 0;
    if (operation != kDeleteAll && type->strToBin != nullptr) {
        for (int i = 0; i < count; ++i) {
            const std::string_view record = records.Field(i);
            result = type->strToBin(record.data(), static_cast<uint32_t>(record.size()), request.data() + i * size,
                                    static_cast<uint32_t>(size), fieldDelimiter);
        }
    }

    const Stream stream{command, *type, line, binOut, textOut};
    switch (operation) {
    case kWrite:
    case kRead:
        result = stream.Exchange(request.data(), static_cast<size_t>(size) * static_cast<size_t>(count), count,
                                 fieldDelimiter, loopStep);
        if (operation == kRead) line.NotifyRecord(CallbackText(textOut.data(), static_cast<int>(textOut.size()), result), result);
        return result;
    case kDeleteAll: {
        CTokenList fields(whole, fieldDelimiter);
        StoreU32(request.data(), static_cast<uint32_t>(ParseInteger(fields.Field(2))));
        StoreU32(request.data() + 4, static_cast<uint32_t>(ParseInteger(fields.Field(3))));
        return stream.Exchange(request.data(), 8, 1, recordSeparator);
    }
    case kDelete:
    case kReadGe:
        return RangedLoop(stream, operation, request.data(), result, whole, fieldDelimiter);
    default:
        // READ LE, READ G, READ L, READ ALL and unnamed codes send nothing.
        return result;
    }
}

}  // namespace scalelink
