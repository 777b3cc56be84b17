// Memory blocks (type 802): a window on the scale's memory, 512 bytes at a
// 32-bit address per record, walked one block per exchange.
#include "commands/memory_blocks.h"

#include "commands/caller_text.h"
#include "line/line_table.h"
#include "protocol/exchange.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/converter.h"

#include <array>
#include <cstdio>
#include <string>

namespace scalelink {
namespace {

constexpr int32_t kFirstBlockAddress = 0x400000;
constexpr int32_t kBlockWindow = 0x40000000;  // carried in the first block text, not read back

std::string FirstBlockText(int mode, std::string_view field4)
{
    char head[64];
    std::snprintf(head, sizeof head, "%d,%d,%d,", kFirstBlockAddress, kBlockWindow, mode);
    return std::string(head) + std::string(field4) + ",";
}

std::string NextBlockText(int32_t address, const CTokenList& fields, int mode)
{
    char number[kNumberTextMax];
    std::string text(number, FormatSigned(number, address));
    text += ',';
    text += fields.Field(1);
    text += ',';
    text += static_cast<char>('0' + mode);
    text += ',';
    text += fields.Field(3);
    text += ',';
    text += fields.Field(4);
    text += ',';
    return text;
}

// The block address that the record at p carries: its key.
uint32_t BlockAddress(const unsigned char* p, const RECTYPEINFO& type)
{
    return LoadKey(p + type.keyOffset, type.keyWidth);
}

}  // namespace

// The walk has no end address: it ends on an exchange that gives no text or
// fails. A reply block whose address is not the one asked counts as a failed
// exchange, and an address past the 32-bit space ends the walk with -1 before
// it is asked for, so that a peer answering every request cannot keep it
// going for ever.
int MemoryBlocks(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
                 std::span<char> textOut, int handle, const char* fieldDelimiter)
{
    std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) return -1;
    return MemoryBlocks(command, text, binOut, textOut, *line, fieldDelimiter);
}

int MemoryBlocks(const CMDHEADER& command, std::string_view text, std::span<unsigned char> binOut,
                 std::span<char> textOut, CLine& line, const char* fieldDelimiter)
{
    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr || type->strToBin == nullptr) return -1;

    CTokenList fields(text, fieldDelimiter);
    const int mode = OperationOf(command.wCtrl) == kWrite ? 2 : 1;
    const int32_t base = ParseInteger(fields.Field(0));
    std::string block = FirstBlockText(mode, fields.Field(4));

    std::array<unsigned char, kBufferSize> request{};
    // The reply's records go here when the caller keeps none, so that the
    // reply's address can be checked all the same.
    std::array<unsigned char, kBufferSize> scratch;
    const std::span<unsigned char> records = binOut.data() != nullptr ? binOut : std::span<unsigned char>(scratch);
    const bool addressed = type->keyWidth > 0 && records.size() >= static_cast<size_t>(type->keyOffset + type->keyWidth);
    int exchange = 1;
    int conversion = 1;
    int blocks = 0;
    while (exchange > 0 && conversion > 0) {
        // Set_Active(line, 0) closed the connection, or the line was
        // killed: the walk must not connect it again.
        if (!line.MayGoOn()) return kNoReply;
        conversion = type->strToBin(block.c_str(), static_cast<uint32_t>(block.size()), request.data(),
                                    static_cast<uint32_t>(type->recordSize), fieldDelimiter);
        const uint32_t asked = BlockAddress(request.data(), *type);
        exchange = BinaryExchange(command, {request.data(), static_cast<size_t>(type->recordSize)}, 1, records,
                                  textOut, line, fieldDelimiter, true);
        if (exchange > 0 && addressed && BlockAddress(records.data(), *type) != asked) exchange = -1;
        // Writes (control word 0 or 1) report progress only; reads deliver
        // every block.
        if (command.wCtrl != 0 && command.wCtrl != 1)
            line.NotifyRecord(CallbackText(textOut.data(), static_cast<int>(textOut.size()), exchange), exchange);
        ++blocks;
        const uint64_t next = uint64_t{static_cast<uint32_t>(base)} +
                              uint64_t{static_cast<uint32_t>(type->keyStep)} * static_cast<uint64_t>(blocks);
        block = NextBlockText(static_cast<int32_t>(static_cast<uint32_t>(next)), fields, mode);
        char count[kNumberTextMax + 1];
        count[FormatUnsigned(count, static_cast<uint64_t>(blocks))] = '\0';
        line.NotifyProgress(count);
        if (exchange > 0 && conversion > 0 && next > 0xFFFFFFFFu) return -1;
    }
    return exchange;
}

}  // namespace scalelink
