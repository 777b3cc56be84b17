#include "platform/codepage.h"
#include "records/converter.h"
#include "records/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalelink {
namespace {

std::vector<unsigned char> Encode(std::string_view text, size_t units)
{
    std::vector<unsigned char> field(units * 2 + 4, 0xEE);  // guard bytes after the field
    std::fill(field.begin(), field.begin() + units * 2, 0);
    AnsiToWide(field.data(), units, text);
    for (size_t i = units * 2; i < field.size(); ++i) EXPECT_EQ(field[i], 0xEE) << "wrote past the field";
    field.resize(units * 2);
    return field;
}

std::string Decode(const std::vector<unsigned char>& field, size_t capacity)
{
    std::string out(capacity + 4, '\x7f');
    size_t n = WideToAnsi(out.data(), capacity, field.data(), field.size() / 2);
    for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], '\x7f') << "wrote past the capacity";
    out.resize(n);
    return out;
}

// Restores UTF-8 after tests that switch the code page.
class CodePageGuard {
public:
    ~CodePageGuard() { platform::SelectCodePage("UTF-8"); }
};

TEST(TextCodec, Utf8RoundTripsThroughUtf16)
{
    const std::string text = "Äpfel 苹果 \xF0\x9F\x8D\x8E!";  // includes a surrogate pair
    auto field = Encode(text, 20);
    EXPECT_EQ(field[0], 0xC4);  // U+00C4, little-endian
    EXPECT_EQ(field[1], 0x00);
    EXPECT_EQ(Decode(field, 60), text);
}

TEST(TextCodec, EncodingKeepsWhatFitsOnACharacterBoundary)
{
    auto field = Encode("ab\xF0\x9F\x8D\x8E", 3);  // the pair would need units 2 and 3
    EXPECT_EQ(Decode(field, 16), "ab");
    field = Encode("abcdef", 4);
    EXPECT_EQ(Decode(field, 16), "abcd");
}

TEST(TextCodec, DecodingNeverCutsACharacter)
{
    auto field = Encode("a苹果", 8);
    EXPECT_EQ(Decode(field, 5), "a苹");  // 1 + 3 bytes fit, the next 3 do not
    EXPECT_EQ(Decode(field, 3), "a");
}

TEST(TextCodec, FullFieldHasNoTerminatorAndDecodesWhole)
{
    const std::string text(10, 'x');
    auto field = Encode(text, 10);
    EXPECT_EQ(field[18], 'x');
    EXPECT_EQ(Decode(field, 10), text);
}

TEST(TextCodec, InvalidInputNeverOverruns)
{
    // Stray continuation bytes and a lone surrogate become U+FFFD.
    auto field = Encode("\x80z", 4);
    EXPECT_EQ(LoadU16(field.data()), 0xFFFD);
    EXPECT_EQ(LoadU16(field.data() + 2), 'z');
    std::vector<unsigned char> lone = {0x00, 0xD8, 'q', 0};
    EXPECT_EQ(Decode(lone, 8), "\xEF\xBF\xBDq");
}

TEST(TextCodec, WholeFieldCapacityInUtf8)
{
    EXPECT_EQ(WideCapacity(28, 56), 84u);
    EXPECT_EQ(WideCapacity(150, 300), 450u);
    EXPECT_EQ(WideCapacity(0, 40), 40u);
}

TEST(TextCodec, CompletePrefixDropsAnIncompleteTrailingCharacter)
{
    EXPECT_EQ(CompletePrefix("ab\xE8\x8B"), 2u);   // two bytes of a three-byte character
    EXPECT_EQ(CompletePrefix("ab\xE8"), 2u);
    EXPECT_EQ(CompletePrefix("ab\xE8\x8B\xB9"), 5u);
    EXPECT_EQ(CompletePrefix("ab\x80"), 3u);       // an invalid byte is not a lead byte
    EXPECT_EQ(CompletePrefix(""), 0u);
}

TEST(TextCodec, WorkingCopyStopsAtZeroAndAtTextLen)
{
    EXPECT_EQ(WorkingText("abc\0def", 7).View(), "abc");
    EXPECT_EQ(WorkingText("abcdef", 4).View(), "abcd");
    EXPECT_EQ(WorkingText("a\xE8\x8B\xB9", 3).View(), "a");  // a character cut by textLen
    std::string big(5000, 'k');
    EXPECT_EQ(WorkingText(big.c_str(), 4999).View().size(), 4999u);
    // The zero byte is found in steps of sixteen and eight bytes and one
    // overlapping step: every position in texts up to 70 bytes.
    for (size_t length = 1; length <= 70; ++length) {
        for (size_t zero = 0; zero <= length; ++zero) {
            std::string text(length, 'k');
            if (zero < length) text[zero] = '\0';
            ASSERT_EQ(WorkingText(text.data(), static_cast<uint32_t>(length)).View().size(), zero)
                << "length " << length;
        }
    }
}

// Markers become line feeds and the text is cut at the field's end, also
// where the end falls on a marker: every capacity up to the whole text, in
// short and long ASCII texts and with a non-ASCII character (one unit for
// two bytes).
TEST(TextCodec, LineBreakMarkersAtEveryCapacity)
{
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"ab<br>cd<br><br>e", u"ab\ncd\n\ne"},
        {"<br>x<br>", u"\nx\n"},
        {"a<b<br>r>", u"a<b\nr>"},
        {"\xC3\xA9<br>cd", u"\u00E9\ncd"},
        {"a long line of forty bytes<br>and more<br>", u"a long line of forty bytes\nand more\n"},
    };
    for (const auto& [text, whole] : cases) {
        for (size_t capacity = 0; capacity <= whole.size() + 1; ++capacity) {
            std::vector<unsigned char> field(2 * capacity + 4, 0xEE);
            std::fill(field.begin(), field.begin() + 2 * capacity, 0);
            const size_t n = AnsiToWideWithBreaks(field.data(), capacity, text);
            const std::u16string expected = whole.substr(0, capacity);
            ASSERT_EQ(n, expected.size()) << text << " capacity " << capacity;
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(field[2 * i] | field[2 * i + 1] << 8, expected[i]) << text << " capacity " << capacity;
            for (size_t i = 2 * capacity; i < field.size(); ++i) ASSERT_EQ(field[i], 0xEE) << "wrote past the field";
        }
    }
}

// Short texts are widened in overlapping steps: every length to 20 at a
// capacity of the length, one less and one more, ASCII and with a non-ASCII
// character at each position.
TEST(TextCodec, ShortTextsAtEveryLengthAndCapacity)
{
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t capacity = length - 1; capacity <= length + 1; ++capacity) {
            for (size_t wide = 0; wide <= length; ++wide) {
                std::string text;
                for (size_t i = 0; i < length; ++i) text += i == wide ? std::string("\xC3\xA9") : std::string(1, 'a' + i);
                std::u16string expected;
                for (size_t i = 0; i < length && expected.size() < capacity; ++i)
                    expected += i == wide ? u'\u00E9' : static_cast<char16_t>('a' + i);
                const auto field = Encode(text, capacity);
                std::u16string units;
                for (size_t i = 0; i < capacity && (field[2 * i] | field[2 * i + 1]) != 0; ++i)
                    units += static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
                ASSERT_EQ(units, expected) << "text " << text << " capacity " << capacity;
            }
        }
    }
}

TEST(TextCodec, DoubleByteCodePage)
{
    CodePageGuard guard;
    if (!platform::SelectCodePage("GBK")) GTEST_SKIP() << "iconv cannot convert GBK here";
    EXPECT_EQ(platform::AnsiCodePage().maxBytesPerUnit, 2u);
    EXPECT_EQ(WideCapacity(28, 56), 56u);
    const std::string gbk = "\xB5\xA5\xC6\xB7";  // two characters in GBK
    auto field = Encode(gbk, 4);
    EXPECT_EQ(LoadU16(field.data()), 0x5355);
    EXPECT_EQ(Decode(field, 8), gbk);
    EXPECT_EQ(Decode(field, 3), "\xB5\xA5");  // never half a character
    EXPECT_EQ(CompletePrefix("a\xB5"), 1u);   // a trailing lead byte is dropped
    EXPECT_EQ(WorkingText("a\xB5\xA5\xC6", 4).View(), "a\xB5\xA5");
    // Each unit that GBK cannot hold decodes as "?", both of a pair.
    std::vector<unsigned char> pair = {0x3C, 0xD8, 0x4E, 0xDF, 'x', 0};
    EXPECT_EQ(Decode(pair, 8), "??x");
}

// ASCII before the first GBK character skips the platform codec; the rest,
// whose trail bytes may lie in the ASCII range (0x40 to 0x7E), must still go
// through it, and the capacity counts over both parts.
TEST(TextCodec, DoubleByteCodePageAfterAnAsciiPrefix)
{
    CodePageGuard guard;
    if (!platform::SelectCodePage("GBK")) GTEST_SKIP() << "iconv cannot convert GBK here";
    const std::string text = "ab\x81\x40" "c";  // U+4E02 has trail byte 0x40 ('@')
    auto field = Encode(text, 8);
    EXPECT_EQ(LoadU16(field.data() + 4), 0x4E02);
    EXPECT_EQ(LoadU16(field.data() + 6), 'c');
    EXPECT_EQ(Decode(field, 16), text);
    EXPECT_EQ(Decode(field, 3), "ab");      // the character does not fit after the prefix
    EXPECT_EQ(Decode(field, 2), "ab");
    auto cut = Encode(text, 3);             // three units: the prefix and the character
    EXPECT_EQ(Decode(cut, 16), "ab\x81\x40");
    EXPECT_EQ(Decode(Encode(text, 2), 16), "ab");
}

TEST(TextOut, FinishZeroesTheWholeBufferWhenTooLong)
{
    char buf[6];
    std::memset(buf, 'z', sizeof buf);
    TextOut out(buf, sizeof buf);
    out.Put("abcdef");
    EXPECT_EQ(out.Finish(), -1);
    for (char c : buf) EXPECT_EQ(c, 0);

    TextOut fits(buf, sizeof buf);
    fits.Put("abc");
    fits.PutSigned(-7);
    EXPECT_EQ(fits.Finish(), 5);
    EXPECT_STREQ(buf, "abc-7");

    TextOut spare(buf, sizeof buf);
    spare.Put("abcde");
    EXPECT_EQ(spare.Finish(2), -1);  // asks for one byte more than the terminator
}

TEST(TextOut, LineBreakMarkers)
{
    unsigned char field[40] = {};
    AnsiToWideWithBreaks(field, 20, "A<br>B<BR>C\rD");
    char buf[64];
    TextOut out(buf, sizeof buf);
    out.PutWideWithBreaks(field, 20, 40);
    ASSERT_EQ(out.Finish(), 13);
    EXPECT_STREQ(buf, "A<br>B<BR>C\rD");
    EXPECT_EQ(LoadU16(field + 2), '\n');
}

}  // namespace
}  // namespace scalelink
