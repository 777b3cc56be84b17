/*
 * Checks the conversions between number text and binary values: three parsers that take text, and
 * formatters that write into a caller's buffer and return the length. Most tests run a table of
 * literal inputs and expected results, chosen at the edges of the 32-bit and 64-bit ranges. The
 * decimal parser is also compared bit for bit with std::from_chars over a fixed list and a seeded
 * random list.
 */
#include "records/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace scalelink {
namespace {

// The string is built from the returned length, so the test does not depend on a zero byte after
// the text. The call fills buf before the string constructor reads it.
std::string Scaled(int64_t value, uint32_t divisor, int places)
{
    char buf[kNumberTextMax];
    return std::string(buf, FormatScaled(buf, value, divisor, places));
}

TEST(NumberText, ParseInteger)
{
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is no digit, so "12 34" gives 12. Text without digits gives 0. Values outside int32_t stick
    // at the nearest end: "2147483648" gives 2147483647.
    struct Case {
        const char* text;
        int32_t value;
    } const cases[] = {
        {" -12x", -12},       {"+7", 7},           {"99999999999", 2147483647}, {"-99999999999", -2147483648LL},
        {"2147483647", 2147483647}, {"-2147483648", -2147483648LL}, {"2147483648", 2147483647},
        {"", 0},              {"abc", 0},          {"-", 0},                    {"\t\n 42", 42},
        {"0000000000123", 123}, {"12 34", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(NumberText, ParseDecimalFollowsItsGrammarOnly)
{
    EXPECT_DOUBLE_EQ(ParseDecimal("  1.5e2x"), 150.0);
    EXPECT_DOUBLE_EQ(ParseDecimal("-.25"), -0.25);
    EXPECT_DOUBLE_EQ(ParseDecimal("3."), 3.0);
    EXPECT_DOUBLE_EQ(ParseDecimal("1e"), 1.0);      // an exponent without digits is not taken
    EXPECT_DOUBLE_EQ(ParseDecimal("inf"), 0.0);     // no words, no hex
    EXPECT_DOUBLE_EQ(ParseDecimal("0x10"), 0.0);
    EXPECT_DOUBLE_EQ(ParseDecimal("1,5"), 1.0);     // the point is always "."
    EXPECT_DOUBLE_EQ(ParseDecimal("."), 0.0);
}

// Short decimals take a path of their own (digits as an integer, one
// division); it must give the very double that a correctly rounded parse
// gives, bit for bit, including at the ends of that path's range.
TEST(NumberText, ParseDecimalRoundsExactlyAsFromChars)
{
    // The fixed seed gives the same 20000 texts on each run, so a failure can be repeated. In the
    // list below, 9007199254740993 is 2^53 + 1, which no double holds, so it must round to
    // 9007199254740992.
    std::mt19937_64 random(2024);
    std::vector<std::string> texts = {"9007199254740993", "9007199254740992.5", "0.1", "0.3", "123456789012345678.9",
                                      "1234567890123456789", "0.0000000000000000001", "99999999999999999",
                                      "-0.07", "15.80", "1.005", "4.35", "2.675"};
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 20);
        std::string t = std::to_string(random() % 10);
        for (int d = 1; d < digits; ++d) t += static_cast<char>('0' + random() % 10);
        // The point may land before the first digit or after the last, so forms such as ".52" and
        // "52." are covered too.
        const size_t point = random() % (t.size() + 1);
        t.insert(point, ".");
        if (random() % 2) t.insert(0, "-");
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const bool negative = t[0] == '-';
        double expected = 0;
        std::from_chars(t.data() + negative, t.data() + t.size(), expected);
        // Negating afterwards keeps the sign of zero: "-0." must give -0.0.
        if (negative) expected = -expected;
        const double got = ParseDecimal(t);
        // Comparing bytes catches an error in the last bit and tells -0.0 from 0.0;
        // EXPECT_DOUBLE_EQ would let both pass.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << ": " << got << " vs " << expected;
    }
}

TEST(NumberText, ParseHundredths)
{
    // The result is neither plain truncation nor rounding to nearest: "1.238" gives 123 but
    // "1.239" gives 124. "0.29" must give 29 although 0.29 * 100 in doubles falls just below 29.
    struct Case {
        const char* text;
        int32_t value;
    } const cases[] = {
        {"0.29", 29}, {"12.34", 1234}, {"12.345", 1234}, {"1.238", 123}, {"1.239", 124}, {"abc", 0},
        {"0.5", 50},  {"7.5", 750},    {"-1", -100},     {"-1.5", -150}, {"-0.05", -5},  {"-12.34", -1234},
        {"1e30", 2147483647}, {"-1e30", -2147483648LL},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHundredths(c.text), c.value) << c.text;
}

TEST(NumberText, ParseScaled)
{
    EXPECT_EQ(ParseScaled("0.0125", 10000), 125);
    EXPECT_EQ(ParseScaled("1.2345", 10000), 12345);
    EXPECT_EQ(ParseScaled("-1.99999", 1), -1);  // truncates toward zero
    EXPECT_EQ(ParseScaled("1e20", 10000), 2147483647);
}

TEST(NumberText, FormatScaledIsExactAndRoundsHalfAwayFromZero)
{
    // The text is value / divisor with the given number of places: 12345 / 10000 is 1.2345, which
    // at three places becomes "1.235". For the 32-bit edge, 42949672 * 100 is 4294967200, just
    // under 2^32, and 42949673 * 100 is 4294967300, just over it.
    struct Case {
        int64_t value;
        uint32_t divisor;
        int places;
        const char* text;
    } const cases[] = {
        {1234, 100, 2, "12.34"},
        {-5, 100, 2, "-0.05"},
        {12345, 10000, 3, "1.235"},
        {125, 10000, 3, "0.013"},
        {-125, 10000, 3, "-0.013"},
        {50, 100, 2, "0.50"},
        {0, 100, 2, "0.00"},
        {2147483647, 100, 2, "21474836.47"},
        {-2147483648LL, 100, 2, "-21474836.48"},
        {4294967295LL, 100, 2, "42949672.95"},
        {65437, 100, 2, "654.37"},
        {7, 1, 0, "7"},
        {999, 10000, 3, "0.100"},
        // Either side of the 32-bit numerator (value times 10^places).
        {42949672, 100, 2, "429496.72"},
        {42949673, 100, 2, "429496.73"},
        {4294967295LL, 1, 0, "4294967295"},
        {4294967296LL, 1, 0, "4294967296"},
        {5, 10, 0, "1"},
        {-15, 10, 0, "-2"},
        {8589934591LL, 1000, 9, "8589934.591000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Scaled(c.value, c.divisor, c.places), c.text) << c.value;
}

TEST(NumberText, PlainDecimal)
{
    char buf[kNumberTextMax];
    EXPECT_EQ(std::string(buf, FormatUnsigned(buf, 4294967295u)), "4294967295");
    EXPECT_EQ(std::string(buf, FormatSigned(buf, -56)), "-56");
    EXPECT_EQ(std::string(buf, FormatUnsigned(buf, 0)), "0");
    EXPECT_EQ(std::string(buf, FormatUnsigned(buf, 4294967296u)), "4294967296");
    EXPECT_EQ(std::string(buf, FormatUnsigned(buf, UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(std::string(buf, FormatSigned(buf, -2147483648LL)), "-2147483648");
    EXPECT_EQ(std::string(buf, FormatSigned(buf, -2147483649LL)), "-2147483649");
    // The magnitude of INT64_MIN does not fit in int64_t, so a plain negation would overflow here.
    EXPECT_EQ(std::string(buf, FormatSigned(buf, INT64_MIN)), "-9223372036854775808");
}

}  // namespace
}  // namespace scalelink
