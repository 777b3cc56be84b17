// StrToBinPlu and BinToStrPlu: the PLU record and its 24-field text line.
#include "records/plu_record.h"

#include "exports/export_frame.h"
#include "records/converter.h"

#include <scalelink/scalelink.h>

namespace scalelink {
namespace {

using namespace plu;

// Fields of up to 13 bytes are right-aligned after "0" characters; longer
// ones keep their first 13 bytes. The bytes are taken as they stand.
void StoreCode(unsigned char* record, std::string_view code)
{
    unsigned char* area = record + kCode;
    if (code.size() >= kCodeLength) {
        std::memcpy(area, code.data(), kCodeLength);
        return;
    }
    const size_t pad = kCodeLength - code.size();
    std::memset(area, '0', pad);
    if (!code.empty()) std::memcpy(area + pad, code.data(), code.size());  // a missing field has no data
}

// The unsigned value of the leading digit run of the 13 code characters;
// 0 when the first is not a digit. Thirteen digits fit in 64 bits, so a
// code prints whole.
uint64_t CodeValue(const unsigned char* record)
{
    uint64_t value = 0;
    for (size_t i = 0; i < kCodeLength; ++i) {
        const unsigned char c = record[kCode + i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Host codes outside 0..7 store scale code 0.
inline uint32_t ScaleCode(int32_t host)
{
    return host >= 0 && host <= 7 ? kHostToScale[host] : 0;
}

inline unsigned HostCode(uint32_t flags, int nibble)
{
    const uint32_t scale = (flags >> kNibbleShift[nibble]) & 0xF;
    return scale < 8 ? kScaleToHost[scale] : 0;
}

// Reads the 24 fields in order (see StrToBinInOrder).
template <class Cursor>
void FillPlu(Cursor& f, unsigned char* record)
{
    StoreU32(record + kNumber, static_cast<uint32_t>(f.NextInteger()));
    StoreCode(record, f.Next());
    StoreU32(record + kNumber1, static_cast<uint32_t>(f.NextInteger()));
    StoreU32(record + kAmount1, static_cast<uint32_t>(ParseHundredths(f.Next())));
    record[kSetting3] = static_cast<unsigned char>(f.NextInteger());
    StoreU32(record + kNumber4, static_cast<uint32_t>(f.NextInteger()));
    record[kSetting1] = static_cast<unsigned char>(f.NextInteger());
    // Position 7 goes to offset 112 and position 8 to offset 108, while the
    // printer writes offset 108 at position 7: stored files and callers rely
    // on this exchange, so a round trip swaps the two fields.
    StoreU32(record + kNumber3, static_cast<uint32_t>(f.NextInteger()));
    StoreU32(record + kNumber2, static_cast<uint32_t>(f.NextInteger()));
    StoreU32(record + kScaledValue, static_cast<uint32_t>(ParseScaled(f.Next(), 10000.0)));

    const uint32_t mode = static_cast<uint32_t>(f.NextInteger()) & 0x3;
    const uint32_t switch1 = static_cast<uint32_t>(f.NextInteger()) & 0x1;
    const uint32_t switch2 = static_cast<uint32_t>(f.NextInteger()) & 0x1;
    AnsiToWide(record + kShortText, kShortTextUnits, f.Next());
    AnsiToWide(record + kLongText, kLongTextUnits, f.Next());
    StoreU32(record + kAmount2, static_cast<uint32_t>(ParseHundredths(f.Next())));
    record[kSetting4] = static_cast<unsigned char>(f.NextInteger());
    record[kSetting2] = static_cast<unsigned char>(f.NextInteger());
    uint32_t flags = mode | (switch1 << 2) | (switch2 << 3);
    for (int n = 0; n < 3; ++n) flags |= ScaleCode(f.NextInteger()) << kNibbleShift[n];
    StoreU32(record + kFlags, flags);
    StoreU16(record + kShortNumber, static_cast<uint32_t>(f.NextInteger()));
    StoreU32(record + kSignedNumber, static_cast<uint32_t>(f.NextInteger()));
    record[kSignedSetting] = static_cast<unsigned char>(f.NextInteger());
}

void PrintPlu(const unsigned char* record, TextOut& out, std::string_view delimiter)
{
    const uint32_t flags = LoadU32(record + kFlags);
    out.PutUnsigned(LoadU32(record + kNumber));
    out.Put(delimiter);
    out.PutUnsigned(CodeValue(record));
    out.Put(delimiter);
    out.PutUnsigned(LoadU32(record + kNumber1));
    out.Put(delimiter);
    out.PutScaled(LoadI32(record + kAmount1), 100, 2);
    out.Put(delimiter);
    out.PutUnsigned(record[kSetting3]);
    out.Put(delimiter);
    out.PutUnsigned(LoadU32(record + kNumber4));
    out.Put(delimiter);
    out.PutUnsigned(record[kSetting1]);
    out.Put(delimiter);
    // Offset 108 prints at position 7 and offset 112 at position 8: the
    // reverse of how StrToBinPlu stores them, kept as callers expect.
    out.PutUnsigned(LoadU32(record + kNumber2));
    out.Put(delimiter);
    out.PutUnsigned(LoadU32(record + kNumber3));
    out.Put(delimiter);
    out.PutScaled(LoadI32(record + kScaledValue), 10000, 3);
    out.Put(delimiter);
    out.PutUnsigned(flags & 0x3);
    out.Put(delimiter);
    out.PutUnsigned((flags >> 2) & 0x1);
    out.Put(delimiter);
    out.PutUnsigned((flags >> 3) & 0x1);
    out.Put(delimiter);
    out.PutWide(record + kShortText, kShortTextUnits, 2 * kShortTextUnits);
    out.Put(delimiter);
    out.PutWide(record + kLongText, kLongTextUnits, 2 * kLongTextUnits);
    out.Put(delimiter);
    out.PutScaled(LoadI32(record + kAmount2), 100, 2);
    out.Put(delimiter);
    out.PutUnsigned(record[kSetting4]);
    out.Put(delimiter);
    out.PutUnsigned(record[kSetting2]);
    for (int n = 0; n < 3; ++n) {
        out.Put(delimiter);
        out.PutUnsigned(HostCode(flags, n));
    }
    out.Put(delimiter);
    out.PutUnsigned(LoadU16(record + kShortNumber));
    out.Put(delimiter);
    out.PutSigned(LoadI32(record + kSignedNumber));
    out.Put(delimiter);
    out.PutSigned(static_cast<int8_t>(record[kSignedSetting]));
    out.Put("\r\n");
}

}  // namespace
}  // namespace scalelink

int SCALELINK_CALL StrToBinPlu(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return scalelink::Guarded(-1, [&] {
        return scalelink::StrToBinInOrder<scalelink::plu::kRecordSize>(
            text, textLen, bin, binLen, delimiter,
            [](auto& cursor, unsigned char* record) { scalelink::FillPlu(cursor, record); });
    });
}

int SCALELINK_CALL BinToStrPlu(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int /*flag*/)
{
    return scalelink::Guarded(-1, [&] {
        return scalelink::BinToStrFrame<scalelink::plu::kRecordSize>(bin, binLen, text, textLen, delimiter,
                                                                     scalelink::PrintPlu);
    });
}
