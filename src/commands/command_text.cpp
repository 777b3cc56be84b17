// Command header converters: command line text to CMDHEADER and back.
#include "commands/command_text.h"

#include "protocol/name_tables.h"
#include "records/converter.h"

#include <algorithm>
#include <cstdint>

namespace scalelink {
namespace {

constexpr size_t kHeaderSize = 8;

// Header layout: byLead, wType, wCtrl, wParam, byParam.
constexpr size_t kLead = 0, kType = 1, kCtrl = 3, kParam = 5, kParamByte = 7;

}  // namespace

// Both StrToBin exports follow the record converters' frame: a working copy
// of the text split at the delimiter fills a zeroed local header, which goes
// to the caller when headerLen holds 8 bytes (else those bytes are zeroed).
int CommandFromNames(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                     const char* delimiter)
{
    return StrToBinFrame<kHeaderSize>(
        text, textLen, reinterpret_cast<unsigned char*>(header), headerLen, delimiter,
        [](const CTokenList& fields, unsigned char* local, std::string_view) {
            const int type = TypeCodeByName(fields.Field(0));
            if (type < 0) return false;
            const int operation = OperationCodeByName(fields.Field(1));
            if (operation < 0) return false;
            StoreU16(local + kType, static_cast<uint32_t>(type));
            StoreU16(local + kCtrl, static_cast<uint32_t>(operation));
            StoreU16(local + kParam, 1);
            local[kParamByte] = 1;
            return true;
        });
}

int CommandFromNumbers(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                       const char* delimiter)
{
    return StrToBinFrame<kHeaderSize>(
        text, textLen, reinterpret_cast<unsigned char*>(header), headerLen, delimiter,
        [](const CTokenList& fields, unsigned char* local, std::string_view) {
            auto number = [&](int i) { return static_cast<uint32_t>(ParseInteger(fields.Field(i))); };
            local[kLead] = static_cast<unsigned char>(number(0));
            StoreU16(local + kType, number(1));
            StoreU16(local + kCtrl, number(2) & 0xFF);  // the control word's high byte stays 0
            StoreU16(local + kParam, number(3));
            local[kParamByte] = static_cast<unsigned char>(number(4));
        });
}

int CommandToNumbers(const unsigned char* header, uint32_t headerLen, char* text, uint32_t textLen,
                     const char* delimiter)
{
    if (header == nullptr || text == nullptr || delimiter == nullptr) return -1;
    if (headerLen != kHeaderSize) return -1;
    const std::string_view d(delimiter);
    TextOut out(text, textLen);
    const uint32_t values[] = {header[kLead], LoadU16(header + kType), LoadU16(header + kCtrl),
                               LoadU16(header + kParam), header[kParamByte]};
    for (uint32_t v : values) {
        out.PutUnsigned(v);
        out.Put(d);
    }
    return out.Finish();
}

int CommandFromNames(std::string_view text, CMDHEADER& header, const char* delimiter)
{
    return CommandFromNames(text.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX)), &header,
                            sizeof header, delimiter);
}

}  // namespace scalelink
