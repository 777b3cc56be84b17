// Barcode (43 bytes), label format (20 bytes) and date text (64 bytes) records.
#include "exports/export_frame.h"
#include "records/converter.h"

#include <array>
#include <string_view>

namespace scalelink {
namespace {

// Converts three record types between a delimited text line and a fixed-size binary record, with
// one exported pair of functions for each. The StrToBin functions hand over a lambda that pulls
// fields with Next and NextInteger, so the order of those calls is the order of the fields in the
// line. The BinToStr functions hand over a lambda that loads values from the same offsets and
// prints them with the delimiter between them and CR LF at the end. The two lambdas of a pair
// share no layout table, so an offset changed in one must be changed in the other.
constexpr size_t kEanSize = 43;
constexpr size_t kLblFmtSize = 20;
constexpr size_t kDteSize = 64;

constexpr size_t kEanTextOffset = 5;
constexpr size_t kEanTextBytes = 30;
// Equals 5 + 30: the text has no terminator of its own when it is full, so byte 30 of it sits
// right before setting 1.
constexpr size_t kEanSettingsOffset = 35;  // settings 1 to 6, one byte each

// Indexed by the barcode type byte; 6 stands for a name not in the table.
constexpr std::array<std::string_view, 6> kBarcodeTypeNames = {"EAN 8",         "EAN13",   "CODE 25 Narrow",
                                                               "CODE 25, Wide", "EAN 128", "EAN 13+5"};

char AsciiLower(char c)
{
    // Only A to Z change, whatever the locale, and bytes above 0x7F pass through as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Unequal lengths can't match, and this test also keeps b[i] inside b in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Tries the names in table order and returns 0 to 5 for a match. Case is ignored but spaces count:
// "ean13" gives 1, while "EAN 13" and an empty name give 6.
unsigned char BarcodeTypeIndex(std::string_view name)
{
    for (size_t i = 0; i < kBarcodeTypeNames.size(); ++i)
        if (EqualsIgnoringAsciiCase(name, kBarcodeTypeNames[i])) return static_cast<unsigned char>(i);
    return static_cast<unsigned char>(kBarcodeTypeNames.size());
}

// The barcode text is ANSI bytes, cut at 30 and never inside a character.
std::string_view BarcodeText(std::string_view bytes)
{
    // This cut comes first, since it may itself split a character, which the next line then drops
    // whole.
    bytes = bytes.substr(0, kEanTextBytes);
    return bytes.substr(0, CompletePrefix(bytes));
}

// Label format codes: host code in the text to the 3-bit scale code, and
// back. Host codes outside the table store scale code 0.
constexpr std::array<uint32_t, 8> kHostToScaleCode = {0, 1, 4, 5, 7, 0, 0, 0};
// Undoes the table above for host codes 0 to 4 (2 becomes 4, and 4 becomes 2 again). Scale codes
// 2, 3 and 6 have no host code and give 0. Eight entries cover each value of a 3-bit index.
constexpr std::array<uint32_t, 8> kScaleToHostCode = {0, 1, 0, 0, 2, 3, 0, 4};

uint32_t ScaleCode(int32_t hostCode)
{
    // The range test must precede the cast, because a negative code would become a huge index. The
    // result is at most 7, so it fits its three bits without a mask.
    return hostCode >= 0 && hostCode < 8 ? kHostToScaleCode[static_cast<size_t>(hostCode)] : 0;
}

constexpr size_t kDteTextUnits = 30;

}  // namespace
}  // namespace scalelink

using namespace scalelink;

int SCALELINK_CALL StrToBinEan(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kEanSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            StoreU32(r, static_cast<uint32_t>(f.NextInteger()));
            r[4] = BarcodeTypeIndex(f.Next());
            const std::string_view code = BarcodeText(f.Next());
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!code.empty()) std::memcpy(r + kEanTextOffset, code.data(), code.size());
            // Only the low byte of each setting is kept: 300 is stored as 44, and -1 as 255.
            for (int i = 0; i < 6; ++i) r[kEanSettingsOffset + i] = static_cast<unsigned char>(f.NextInteger());
        });
    });
}

int SCALELINK_CALL BinToStrEan(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kEanSize>(
            bin, binLen, text, textLen, delimiter, [](const unsigned char* r, TextOut& out, std::string_view d) {
                out.PutSigned(LoadI32(r));
                out.Put(d);
                // An index of 6 or more prints no name, but the delimiters around it still print,
                // so later fields keep their positions. Read back, the empty name gives 6 again.
                if (r[4] < kBarcodeTypeNames.size()) out.Put(kBarcodeTypeNames[r[4]]);
                out.Put(d);
                const auto* code = reinterpret_cast<const char*>(r + kEanTextOffset);
                // The search stops after 30 bytes because a full text has no zero byte; without
                // that limit it would run into the settings. A text "ABC" followed by zero gives n
                // = 3.
                const void* zero = std::memchr(code, 0, kEanTextBytes);
                const size_t n =
                    zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - code) : kEanTextBytes;
                out.Put(BarcodeText(std::string_view(code, n)));
                out.Put(d);
                // Setting 1 prints unsigned and settings 2 to 6 signed, so a stored byte 255
                // prints as 255 here but as -1 in the loop below.
                out.PutUnsigned(r[kEanSettingsOffset]);
                for (int i = 1; i < 6; ++i) {
                    out.Put(d);
                    out.PutSigned(static_cast<int8_t>(r[kEanSettingsOffset + i]));
                }
                out.Put("\r\n");
            });
    });
}

int SCALELINK_CALL StrToBinLblFmt(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                  const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kLblFmtSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            StoreU32(r, static_cast<uint32_t>(f.NextInteger()));
            r[4] = static_cast<unsigned char>(f.NextInteger());
            StoreU16(r + 6, static_cast<uint32_t>(f.NextInteger()));
            for (int i = 0; i < 8; ++i) r[8 + i] = static_cast<unsigned char>(f.NextInteger());
            uint32_t codes = 0;
            // Code i takes bits 3i to 3i + 2. Host codes 2, 3, 4 become 4, 5, 7 and pack to 4 + 40
            // + 448 = 492; the largest possible value, 511, fits the 16-bit field.
            for (int i = 0; i < 3; ++i) codes |= ScaleCode(f.NextInteger()) << (3 * i);
            StoreU16(r + 16, codes);
        });
    });
}

int SCALELINK_CALL BinToStrLblFmt(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                  const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kLblFmtSize>(bin, binLen, text, textLen, delimiter,
                                          [](const unsigned char* r, TextOut& out, std::string_view d) {
                                              out.PutSigned(LoadI32(r));
                                              out.Put(d);
                                              out.PutUnsigned(r[4]);
                                              out.Put(d);
                                              out.PutSigned(LoadI16(r + 6));
                                              for (int i = 8; i <= 13; ++i) {
                                                  out.Put(d);
                                                  out.PutUnsigned(r[i]);
                                              }
                                              // Offset 15 prints at position 9 and offset 14 at position 10, the
                                              // reverse of how the text is read: kept so for stored files and
                                              // callers that rely on it.
                                              out.Put(d);
                                              out.PutUnsigned(r[15]);
                                              out.Put(d);
                                              out.PutUnsigned(r[14]);
                                              const uint32_t codes = LoadU16(r + 16);
                                              for (int i = 0; i < 3; ++i) {
                                                  out.Put(d);
                                                  // Masking with 7 isolates one code and bounds the
                                                  // table index. For 492 the three steps give 4, 5 and
                                                  // 7, which print as 2, 3 and 4.
                                                  out.PutUnsigned(kScaleToHostCode[(codes >> (3 * i)) & 7]);
                                              }
                                              out.Put("\r\n");
                                          });
    });
}

int SCALELINK_CALL StrToBinDte(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kDteSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            StoreU32(r, static_cast<uint32_t>(f.NextInteger()));
            // The text is stored as wide characters and not parsed as a date. Its 30 units of two
            // bytes fill offsets 4 to 63, the rest of the record.
            AnsiToWide(r + 4, kDteTextUnits, f.Next());
        });
    });
}

int SCALELINK_CALL BinToStrDte(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kDteSize>(bin, binLen, text, textLen, delimiter,
                                       [](const unsigned char* r, TextOut& out, std::string_view d) {
                                           out.PutSigned(LoadI32(r));
                                           out.Put(d);
                                           out.PutWide(r + 4, kDteTextUnits, 60);
                                           out.Put("\r\n");
                                       });
    });
}
