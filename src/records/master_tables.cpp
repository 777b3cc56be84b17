// Small numbered master tables: preset key (12 bytes), tare (8), group (52),
// vendor (42), tax rate (4), discount (88), special offer price (24) and the
// general record (32).
#include "exports/export_frame.h"
#include "records/converter.h"

namespace scalelink {
namespace {

using Record = unsigned char*;
using ConstRecord = const unsigned char*;

// The next field of a cursor (see StrToBinInOrder) as an integer, a byte.
template <class Cursor>
uint32_t IntegerField(Cursor& f)
{
    // A negative field wraps modulo 2^32, so -1 becomes 4294967295. The bit pattern survives, and
    // a printer that loads the field with LoadI32 shows -1 again.
    return static_cast<uint32_t>(f.NextInteger());
}
template <class Cursor>
unsigned char ByteField(Cursor& f)
{
    // Keeps only the low 8 bits: 256 is stored as 0 and -1 as 255.
    return static_cast<unsigned char>(f.NextInteger());
}
// Passes over n fields the record does not hold.
template <class Cursor>
void SkipFields(Cursor& f, int n)
{
    // The cursor works by position, so the skipped fields must still be consumed for the next read
    // to land on its own column.
    f.Skip(n);
}

// 22 units take 44 bytes, offsets 4 to 47 of the group record, and end right before the number at
// 48. A larger count would run into that number.
constexpr size_t kGroupNameUnits = 22;
// 20 units take 40 bytes, which with the 2-byte number in front fill the 42-byte vendor record
// exactly.
constexpr size_t kVendorNameUnits = 20;
// Applies to both discount texts: 40 bytes each, at offsets 4 to 43 and 44 to 83, directly
// followed by the amount at 84.
constexpr size_t kDiscountTextUnits = 20;

}  // namespace
}  // namespace scalelink

using namespace scalelink;

// The StrToBin functions share one shape: StrToBinInOrder gets the record size as its template
// argument and a lambda that fills a record from the cursor. Each read moves the cursor on, so the
// order of the statements is the column order of the text. Reordering them changes the text format
// even when the offsets stay the same.
int SCALELINK_CALL StrToBinPsk(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<12>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            r[0] = ByteField(f);
            // The number sits at offset 8. Bytes 1 to 7 have no text column: this lambda does not
            // set them and the printing one does not show them.
            StoreU32(r + 8, IntegerField(f));
        });
    });
}

// The BinToStr functions mirror that shape: the lambda prints the fields of a record in column
// order, with the delimiter between fields and the line end after the last one. A column added
// here needs its counterpart at the same position in the reading lambda.
int SCALELINK_CALL BinToStrPsk(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<12>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     out.PutUnsigned(r[0]);
                                     out.Put(d);
                                     out.PutSigned(LoadI32(r + 8));
                                     out.Put("\r\n");
                                 });
    });
}

// Two 4-byte integers at offsets 0 and 4 fill the 8-byte record. Both are printed signed, so a
// negative value comes back as it was entered.
int SCALELINK_CALL StrToBinTare(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<8>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU32(r, IntegerField(f));
            StoreU32(r + 4, IntegerField(f));
        });
    });
}

int SCALELINK_CALL BinToStrTare(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<8>(bin, binLen, text, textLen, delimiter,
                                [](ConstRecord r, TextOut& out, std::string_view d) {
                                    out.PutSigned(LoadI32(r));
                                    out.Put(d);
                                    out.PutSigned(LoadI32(r + 4));
                                    out.Put("\r\n");
                                });
    });
}

int SCALELINK_CALL StrToBinGroup(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                 const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<52>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU32(r, IntegerField(f));
            // The text is the second column, so it must be taken between the two integer reads.
            AnsiToWide(r + 4, kGroupNameUnits, f.Next());
            StoreU32(r + 48, IntegerField(f));
        });
    });
}

int SCALELINK_CALL BinToStrGroup(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                 const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<52>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     // Both group numbers print unsigned, unlike the tare fields:
                                     // an entered -1 prints as 4294967295.
                                     out.PutUnsigned(LoadU32(r));
                                     out.Put(d);
                                     // The last argument is twice the unit count, as in the other
                                     // PutWide calls here. Change it together with
                                     // kGroupNameUnits.
                                     out.PutWide(r + 4, kGroupNameUnits, 44);
                                     out.Put(d);
                                     out.PutUnsigned(LoadU32(r + 48));
                                     out.Put("\r\n");
                                 });
    });
}

int SCALELINK_CALL StrToBinVendor(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                  const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<42>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            // The number has only two bytes, since the name starts at offset 2. It prints
            // unsigned, so the range that survives a round trip is 0 to 65535.
            StoreU16(r, IntegerField(f));
            AnsiToWide(r + 2, kVendorNameUnits, f.Next());
        });
    });
}

int SCALELINK_CALL BinToStrVendor(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                  const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<42>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     out.PutUnsigned(LoadU16(r));
                                     out.Put(d);
                                     out.PutWide(r + 2, kVendorNameUnits, 40);
                                     out.Put("\r\n");
                                 });
    });
}

int SCALELINK_CALL StrToBinVat(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<4>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU16(r, IntegerField(f));
            // The rate is held in hundredths: "19" gives (19000 + 1) / 10 = 1900.1, cut to 1900,
            // and prints as 19.00. Sixteen bits hold rates up to 655.35.
            StoreU16(r + 2, static_cast<uint32_t>(ParseHundredths(f.Next())));
        });
    });
}

// The rate is unsigned 16-bit, so a negative rate prints as its low 16 bits
// read unsigned. The tax rate line alone ends in a bare line feed.
int SCALELINK_CALL BinToStrVat(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<4>(bin, binLen, text, textLen, delimiter,
                                [](ConstRecord r, TextOut& out, std::string_view d) {
                                    out.PutUnsigned(LoadU16(r));
                                    out.Put(d);
                                    // Divisor 100 with two places shows every stored hundredth, so
                                    // nothing is rounded here: 750 prints as 7.50.
                                    out.PutScaled(LoadU16(r + 2), 100, 2);
                                    out.Put('\n');
                                });
    });
}

// The four columns cover the 88 bytes without a gap: number at 0, texts at 4 and 44, amount at 84.
// Widening one text means moving everything behind it, in both directions.
int SCALELINK_CALL StrToBinDiscount(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                    const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<88>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU32(r, IntegerField(f));
            AnsiToWide(r + 4, kDiscountTextUnits, f.Next());
            AnsiToWide(r + 44, kDiscountTextUnits, f.Next());
            // For "-0.05" the result is (-50 - 1) / 10 = -5.1, cut to -5. The cast only changes
            // the type for StoreU32; the same four bytes load as -5 again through LoadI32.
            StoreU32(r + 84, static_cast<uint32_t>(ParseHundredths(f.Next())));
        });
    });
}

// The amount is stored from a signed value and prints signed (-0.05 stays
// -0.05).
int SCALELINK_CALL BinToStrDiscount(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                    const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<88>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     out.PutSigned(LoadI32(r));
                                     out.Put(d);
                                     out.PutWide(r + 4, kDiscountTextUnits, 40);
                                     out.Put(d);
                                     out.PutWide(r + 44, kDiscountTextUnits, 40);
                                     out.Put(d);
                                     out.PutScaled(LoadI32(r + 84), 100, 2);
                                     out.Put("\r\n");
                                 });
    });
}

// The text carries only the first 12 of the 24 bytes. Bytes 12 to 23 are neither set by this
// lambda nor printed by its partner, so a trip through text does not carry them.
int SCALELINK_CALL StrToBinSpecOff(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                   const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<24>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU16(r, IntegerField(f));
            StoreU16(r + 2, IntegerField(f));
            StoreU32(r + 4, IntegerField(f));
            // Further decimals are not rounded to the nearest hundredth: "1.298" gives (1298 + 1)
            // / 10 = 129.9, cut to 129.
            StoreU32(r + 8, static_cast<uint32_t>(ParseHundredths(f.Next())));
        });
    });
}

// The price is stored from a signed value and prints signed.
int SCALELINK_CALL BinToStrSpecOff(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                   const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<24>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     out.PutUnsigned(LoadU16(r));
                                     out.Put(d);
                                     out.PutUnsigned(LoadU16(r + 2));
                                     out.Put(d);
                                     out.PutSigned(LoadI32(r + 4));
                                     out.Put(d);
                                     out.PutScaled(LoadI32(r + 8), 100, 2);
                                     out.Put("\r\n");
                                 });
    });
}

// General record. Settings 3 to 5 are read from positions 11 to 13 but printed
// at positions 8 to 10, with the code bit groups printed at 11 to 13: a printed
// line read back stores the code groups as settings 3 to 5. Stored files and
// callers rely on these positions, so both directions stay as they are.
int SCALELINK_CALL StrToBinGnl(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<32>(text, textLen, bin, binLen, delimiter, [](auto& f, Record r) {
            StoreU32(r, IntegerField(f));
            r[4] = ByteField(f);
            // A constant that no column supplies and the printer does not show.
            r[5] = 1;
            // Passes positions 2 to 5, counted from 0, where the printer writes a fixed 0.
            SkipFields(f, 4);
            r[14] = ByteField(f);
            // Passes positions 7 to 10, so printed settings at 8 to 10 are dropped on reading.
            SkipFields(f, 4);
            r[16] = ByteField(f);
            r[17] = ByteField(f);
            r[18] = ByteField(f);
            StoreU32(r + 20, 1u | (1u << 3) | (1u << 6));  // each 3-bit code group set to 1: 73
        });
    });
}

int SCALELINK_CALL BinToStrGnl(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        // With number 5, setting 2, r[14] = 1, bytes 16 to 18 holding 7, 8, 9 and a code word of
        // 73, the line is 5;2;0;0;0;0;1;0;7;8;9;1;1;1 for the delimiter ";". Reading it back puts
        // 1, 1, 1 into bytes 16 to 18.
        return BinToStrFrame<32>(bin, binLen, text, textLen, delimiter,
                                 [](ConstRecord r, TextOut& out, std::string_view d) {
                                     out.PutSigned(LoadI32(r));
                                     out.Put(d);
                                     out.PutUnsigned(r[4]);
                                     // The four zeros hold the places of columns without a record
                                     // field and keep r[14] at position 6, where the reader
                                     // expects it.
                                     for (int i = 0; i < 4; ++i) {
                                         out.Put(d);
                                         out.Put('0');
                                     }
                                     out.Put(d);
                                     out.PutUnsigned(r[14]);
                                     out.Put(d);
                                     out.Put('0');
                                     for (int offset : {16, 17, 18}) {
                                         out.Put(d);
                                         out.PutUnsigned(r[offset]);
                                     }
                                     const uint32_t codes = LoadU32(r + 20);
                                     for (int i = 0; i < 3; ++i) {
                                         out.Put(d);
                                         // Group i occupies bits 3i to 3i + 2. For 73 the shifts
                                         // give 73, 9 and 1, and each masked with 7 is 1. Bits 9
                                         // and up are not printed.
                                         out.PutUnsigned((codes >> (3 * i)) & 7);
                                     }
                                     out.Put("\r\n");
                                 });
    });
}
