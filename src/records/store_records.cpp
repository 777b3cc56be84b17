// Store name (408 bytes) and head-and-foot (406 bytes) records: a one-byte
// number, a 200-unit text whose line breaks are "<br>" in the text form, and
// two one-byte values.
#include "exports/export_frame.h"
#include "records/converter.h"

namespace scalelink {
namespace {

// The number is byte 0, the two values are bytes 4 and 5, and the text fills bytes 8 to 407: 8 +
// 400 = 408.
constexpr size_t kStoreSize = 408;
// The number is byte 0, the text fills bytes 2 to 401, and the two values follow it at bytes 402
// and 403.
constexpr size_t kHeadFootSize = 406;
constexpr size_t kTextUnits = 200;
// 200 UTF-16 units of two bytes each.
constexpr size_t kTextBytes = 400;

// The flag byte value that prints as flag 1; any other value prints 0.
constexpr unsigned char kHeadFootFlagSet = 11;

}  // namespace
}  // namespace scalelink

using namespace scalelink;

// Each read takes the next field of the line, so the order of the statements is the text form:
// number, text, byte 4, byte 5. Swapping two of them changes the format, even though each names
// its own offset.
int SCALELINK_CALL StrToBinStore(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                 const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kStoreSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            // The cast keeps the low eight bits, so 300 is stored as 44.
            r[0] = static_cast<unsigned char>(f.NextInteger());
            AnsiToWideWithBreaks(r + 8, kTextUnits, f.Next());
            r[4] = static_cast<unsigned char>(f.NextInteger());
            r[5] = static_cast<unsigned char>(f.NextInteger());
        });
    });
}

// Prints the fields in the order StrToBinStore reads them and ends the line with CR LF. The last
// parameter is unnamed and has no effect on the output.
int SCALELINK_CALL BinToStrStore(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                 const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kStoreSize>(bin, binLen, text, textLen, delimiter,
                                         [](const unsigned char* r, TextOut& out, std::string_view d) {
                                             out.PutUnsigned(r[0]);
                                             out.Put(d);
                                             out.PutWideWithBreaks(r + 8, kTextUnits, kTextBytes);
                                             out.Put(d);
                                             out.PutUnsigned(r[4]);
                                             out.Put(d);
                                             out.PutUnsigned(r[5]);
                                             out.Put("\r\n");
                                         });
    });
}

// Here the text comes last, and byte 403 is read before byte 402, so the text order differs from
// the byte order of the record.
int SCALELINK_CALL StrToBinHeadFoot(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                    const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kHeadFootSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            r[0] = static_cast<unsigned char>(f.NextInteger());
            r[403] = static_cast<unsigned char>(f.NextInteger());
            r[402] = static_cast<unsigned char>(f.NextInteger());
            AnsiToWideWithBreaks(r + 2, kTextUnits, f.Next());
        });
    });
}

// Must keep the field order of StrToBinHeadFoot: number, byte 403, byte 402, text.
int SCALELINK_CALL BinToStrHeadFoot(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                    const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kHeadFootSize>(bin, binLen, text, textLen, delimiter,
                                            [](const unsigned char* r, TextOut& out, std::string_view d) {
                                                out.PutUnsigned(r[0]);
                                                out.Put(d);
                                                // Prints a flag and not the stored number: 11 gives
                                                // 1, while 0 and 12 both give 0.
                                                out.Put(r[403] == kHeadFootFlagSet ? '1' : '0');
                                                out.Put(d);
                                                out.PutUnsigned(r[402]);
                                                out.Put(d);
                                                // The text ends at byte 401, since 2 + 400 = 402, so
                                                // its full length never runs into the value at byte
                                                // 402.
                                                out.PutWideWithBreaks(r + 2, kTextUnits, kTextBytes);
                                                out.Put("\r\n");
                                            });
    });
}
