// Keyboard config record (265 bytes): a header, an option word and a table of
// 112 key codes generated from the split value and the special key.
#include "exports/export_frame.h"
#include "records/converter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {
namespace {

constexpr size_t kKeyConfigSize = 265;
constexpr size_t kOptionOffset = 38;
constexpr size_t kKeyTableOffset = 40;
constexpr size_t kKeyTableEntries = 112;

constexpr uint32_t kFirstAscendingCode = 0x601;  // ordinary keys count up from here
constexpr uint32_t kSpecialKeyBase = 0x400;      // special key: base + its number
constexpr uint32_t kDescendingBase = 0x800;      // descending keys: base + offset, counting down
constexpr uint32_t kSpecialKeyLimit = 1536;      // entry 24 below this holds the special key
constexpr size_t kSpecialKeyEntry = 24;

// Option n (1 to 6) sits at bit kOptionBits[n - 1]; bits 2, 3, 5 and 8 are
// always set.
constexpr int kOptionBits[6] = {0, 1, 4, 6, 7, 9};
constexpr uint32_t kOptionFixedBits = (1u << 2) | (1u << 3) | (1u << 5) | (1u << 8);

// Appends key codes to the table; entries past the 112th are dropped.
class KeyTable {
public:
    explicit KeyTable(unsigned char* table) : table_(table) {}
    void Append(uint32_t code)
    {
        if (count_ < kKeyTableEntries) StoreU16(table_ + 2 * count_++, code);
    }
    // Appends first, first + 1, ..., first + n - 1; n is a multiple of 8.
    void AppendRun(uint32_t first, size_t n)
    {
#if defined(__SSE2__)
        if (count_ + n <= kKeyTableEntries) {
            __m128i codes = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(first)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
            for (size_t i = 0; i < n; i += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(table_ + 2 * (count_ + i)), codes);
                codes = _mm_add_epi16(codes, _mm_set1_epi16(8));
            }
            count_ += n;
            return;
        }
#endif
        for (size_t i = 0; i < n; ++i) Append(first + static_cast<uint32_t>(i));
    }

private:
    unsigned char* table_;
    size_t count_ = 0;
};

// Reads the fields in order through cursor f (a FieldCursor or ListCursor).
template <class Cursor>
void FillKeyConfig(Cursor& f, unsigned char* r)
{
    f.Next();  // position 0 is not read: the header byte is always 5
    const uint32_t split = static_cast<unsigned char>(f.NextInteger());
    const uint32_t special = static_cast<unsigned char>(f.NextInteger());
    const bool hasSpecial = f.NextInteger() != 0;

    r[0] = 5;
    r[1] = static_cast<unsigned char>(34 - split);
    r[2] = static_cast<unsigned char>(split);

    uint32_t options = kOptionFixedBits;
    for (int i = 0; i < 6; ++i)
        if (f.NextInteger() & 1) options |= 1u << kOptionBits[i];
    StoreU16(r + kOptionOffset, options);

    KeyTable table(r + kKeyTableOffset);
    uint32_t ascending = kFirstAscendingCode;
    uint32_t descending = kDescendingBase;
    for (int pass = 0; pass < 2; ++pass) {
        table.AppendRun(ascending, 24);
        ascending += 24;
        int key = 25;
        if (hasSpecial) {
            table.Append(kSpecialKeyBase + special);
            ++key;
            ++ascending;  // the special key takes the place of one ordinary code
        }
        for (; key <= 29 - static_cast<int>(split); ++key) table.Append(ascending++);
        descending += split;
        for (uint32_t i = 0; i + 1 < split; ++i) table.Append(descending - i);
        descending = descending - split + 1;
    }
}

}  // namespace
}  // namespace scalelink

using namespace scalelink;

int SCALELINK_CALL StrToBinKeyConfig(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                     const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kKeyConfigSize>(text, textLen, bin, binLen, delimiter,
                                               [](auto& f, unsigned char* r) { FillKeyConfig(f, r); });
    });
}

int SCALELINK_CALL BinToStrKeyConfig(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                     const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kKeyConfigSize>(
            bin, binLen, text, textLen, delimiter, [](const unsigned char* r, TextOut& out, std::string_view d) {
                const uint32_t entry = LoadU16(r + kKeyTableOffset + 2 * kSpecialKeyEntry);
                const bool hasSpecial = entry < kSpecialKeyLimit;
                out.PutUnsigned(r[0]);
                out.Put(d);
                out.PutUnsigned(r[2]);
                out.Put(d);
                out.PutSigned(hasSpecial ? static_cast<int64_t>(entry) - kSpecialKeyBase : 0);
                out.Put(d);
                out.Put(hasSpecial ? '1' : '0');
                const uint32_t options = LoadU16(r + kOptionOffset);
                for (int bit : kOptionBits) {
                    out.Put(d);
                    out.Put((options >> bit) & 1 ? '1' : '0');
                }
                out.Put("\r\n");
            });
    });
}
