// The master-data converter exports and the memory block's: each checks
// nothing itself and converts through its type's layout.
#include "exports/export_frame.h"
#include "records/master_layouts.h"
#include "records/record_text.h"

#include <scalelink/scalelink.h>

// Defines the exported StrToBin and BinToStr functions of each record type. The macro pastes the
// type's name into both function names and passes the layout as a template argument to
// TextToRecordOf or RecordToTextOf, run inside Guarded with -1, so both directions follow one
// description. The memory block is written out by hand because its output is a raw copy and not a
// printed line.
#define SCALELINK_CONVERTER_PAIR(Name, layout)                                                                  \
    int SCALELINK_CALL StrToBin##Name(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, \
                                      const char* delimiter)                                                  \
    {                                                                                                         \
        return scalelink::Guarded(                                                                            \
            -1, [&] { return scalelink::records::TextToRecordOf<layout>(text, textLen, bin, binLen, delimiter); }); \
    }                                                                                                         \
    int SCALELINK_CALL BinToStr##Name(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, \
                                      const char* delimiter, int /*flag*/)                                    \
    {                                                                                                         \
        return scalelink::Guarded(                                                                            \
            -1, [&] { return scalelink::records::RecordToTextOf<layout>(bin, binLen, text, textLen, delimiter); }); \
    }

using namespace scalelink::records;

// The first argument becomes part of an exported function name, so changing it breaks callers that
// link by name; the second must be a compile-time constant, as it is a template argument.
SCALELINK_CONVERTER_PAIR(Plu, kPlu)
SCALELINK_CONVERTER_PAIR(Ean, kBarcode)
SCALELINK_CONVERTER_PAIR(LblFmt, kLabelFormat)
SCALELINK_CONVERTER_PAIR(Dte, kDateText)
SCALELINK_CONVERTER_PAIR(Psk, kPresetKey)
SCALELINK_CONVERTER_PAIR(Tare, kTare)
SCALELINK_CONVERTER_PAIR(Group, kGroup)
SCALELINK_CONVERTER_PAIR(Vendor, kVendor)
SCALELINK_CONVERTER_PAIR(Vat, kTaxRate)
SCALELINK_CONVERTER_PAIR(Discount, kDiscount)
SCALELINK_CONVERTER_PAIR(SpecOff, kSpecialOffer)
SCALELINK_CONVERTER_PAIR(Gnl, kGeneral)
SCALELINK_CONVERTER_PAIR(Ext, kExtraText)
SCALELINK_CONVERTER_PAIR(Adv, kAdvertisement)
SCALELINK_CONVERTER_PAIR(Msg, kRunMessage)
SCALELINK_CONVERTER_PAIR(Store, kStoreName)
SCALELINK_CONVERTER_PAIR(HeadFoot, kHeadFoot)
SCALELINK_CONVERTER_PAIR(KeyConfig, kKeyboard)

// The memory block reads only its address; the data bytes stay zero.
int SCALELINK_CALL StrToBinBRAM(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                const char* delimiter)
{
    // The layout gives the data field kNone as its input position, so the line supplies the
    // address alone.
    return scalelink::Guarded(-1, [&] { return TextToRecordOf<kMemoryBlock>(text, textLen, bin, binLen, delimiter); });
}

// The 512 data bytes as they are: raw memory, no delimiter, no line end and
// no terminating zero byte.
int SCALELINK_CALL BinToStrBRAM(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                const char* /*delimiter*/, int /*flag*/)
{
    // Index 1 relies on the data field staying second in the layout, at offset 4 with a size of
    // 512.
    const FieldInfo& data = kMemoryBlockFields[1];
    const uint32_t size = static_cast<uint32_t>(data.maxChars);
    // This must come before the size test, whose failure branch writes to text.
    if (bin == nullptr || text == nullptr) return -1;
    // The record needs 4 + 512 = 516 bytes, and the output exactly 512, with no room for a
    // terminator.
    if (binLen < kMemoryBlock.size[0] || textLen < size) {
        // Clears the caller's whole buffer, so no earlier content passes for a result.
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, bin + data.offset, size);
    // The caller needs this length, since the data may itself contain zero bytes.
    return static_cast<int>(size);
}
