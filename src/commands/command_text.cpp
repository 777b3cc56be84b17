// Command header converters: command line text to CMDHEADER and back.
#include "commands/command_text.h"

#include "protocol/name_tables.h"
#include "records/record_text.h"

#include <algorithm>
#include <cstdint>

namespace scalelink {
namespace {

constexpr size_t kHeaderSize = 8;

// Header layout: byLead, wType, wCtrl, wParam, byParam.
constexpr size_t kLead = 0, kType = 1, kCtrl = 3, kParam = 5, kParamByte = 7;

// The header as five numbers; the control word keeps the low 8 bits of its
// number.
constexpr records::FieldInfo kNumberFields[] = {
    records::Unsigned("lead", 0, records::kNone, kLead, 1),
    records::Unsigned("type", 1, records::kNone, kType, 2),
    records::Bits("control", 2, records::kNone, kCtrl, 2, 0, 8),
    records::Unsigned("parameter", 3, records::kNone, kParam, 2),
    records::Unsigned("parameter_byte", 4, records::kNone, kParamByte, 1),
};
constexpr records::RecordLayout kNumbers{{kHeaderSize, kHeaderSize}, kNumberFields};

}  // namespace

// As the record converters: a working copy of the text split at the
// delimiter fills a zeroed local header, which goes to the caller when
// headerLen holds 8 bytes (else those bytes are zeroed). Unknown names fail
// with the header untouched.
int CommandFromNames(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                     const char* delimiter)
{
    if (text == nullptr || header == nullptr || delimiter == nullptr) return -1;
    const WorkingText copy(text, textLen);
    const CTokenList fields(copy.View(), delimiter);
    const int type = TypeCodeByName(fields.Field(0));
    if (type < 0) return -1;
    const int operation = OperationCodeByName(fields.Field(1));
    if (operation < 0) return -1;
    unsigned char local[kHeaderSize] = {};
    StoreU16(local + kType, static_cast<uint32_t>(type));
    StoreU16(local + kCtrl, static_cast<uint32_t>(operation));
    StoreU16(local + kParam, 1);
    local[kParamByte] = 1;
    return FinishRecord<kHeaderSize>(local, reinterpret_cast<unsigned char*>(header), headerLen);
}

int CommandFromNumbers(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                       const char* delimiter)
{
    return records::TextToRecordOf<kNumbers>(text, textLen, reinterpret_cast<unsigned char*>(header), headerLen,
                                             delimiter);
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
