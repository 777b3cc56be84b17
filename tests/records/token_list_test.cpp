#include "records/token_list.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scalelink {
namespace {

std::vector<std::string> Fields(const char* text, const char* delimiter)
{
    CTokenList list(text, delimiter);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.FieldCopy(i));
    return out;
}

TEST(TokenList, SplitsAtWholeDelimiter)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1,,3", ",", {"1", "", "3"}},
        {"1,2,", ",", {"1", "2", ""}},
        {",a", ",", {"", "a"}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        {"a:::b", "::", {"a", ":b"}},  // occurrences do not overlap
        {"x<p font=1>y<p font=2>", "<p font=", {"x", "1>y", "2>"}},
        {"a,b", "", {"a,b"}},  // an empty delimiter keeps the whole text
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(c.text, c.delimiter), c.fields) << c.text << " / " << c.delimiter;
}

TEST(TokenList, FieldOutsideTheListIsEmpty)
{
    CTokenList list("a,b", ",");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Field(5), "");
    EXPECT_EQ(list.Field(-1), "");
}

TEST(TokenList, AbsentTextGivesEmptyList)
{
    CTokenList list(nullptr, ",");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Field(0), "");
}

TEST(TokenList, ManyFieldsBeyondTheInlineStore)
{
    std::string text;
    for (int i = 0; i < 100; ++i) text += std::to_string(i) + "\t";
    CTokenList list(text.c_str(), "\t");
    ASSERT_EQ(list.Count(), 101);
    EXPECT_EQ(list.Field(31), "31");
    EXPECT_EQ(list.Field(32), "32");
    EXPECT_EQ(list.Field(99), "99");
    EXPECT_EQ(list.Field(100), "");

    list.Split("p|q", "|");  // re-splitting replaces everything
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Field(1), "q");
    EXPECT_EQ(list.Field(40), "");
}

// In a double-byte code page a delimiter byte that is the trail byte of a
// character does not split the field: 亅 is 81 7C in GBK, "|" is 7C. A lead
// byte before a byte that no character has as its trail (",") is no
// character, and the delimiter after it splits as usual.
TEST(TokenList, DoubleByteCharactersAreNotSplit)
{
    const std::string saved = platform::AnsiCodePage().name;
    if (!platform::SelectCodePage("GBK")) GTEST_SKIP() << "no GBK conversion here";
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1|\x81\x7C|5", "|", {"1", "\x81\x7C", "5"}},
        {"\x81\x7C\x81\x7C|", "|", {"\x81\x7C\x81\x7C", ""}},
        {"a\xD6\xD0|\x81||b", "|", {"a\xD6\xD0", "\x81|", "b"}},      // a lead byte takes the next "|"
        {"\x81,2", ",", {"\x81", "2"}},                                    // "," is no trail byte
        {"\x81\x5C\x5C", "\x5C", {"\x81\x5C", ""}},                       // "\\" as a trail byte
        {"x\x81\x7C\x7Cy", "\x7C\x7C", {"x\x81\x7C\x7Cy"}},                // a two-byte delimiter starts after the character
        {"\xB5\xA5|\xC6\xB7", "\xC6\xB7", {"\xB5\xA5|", ""}},                // a delimiter that is itself a character
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(c.text, c.delimiter), c.fields) << c.text;
    platform::SelectCodePage(saved.c_str());
    // In UTF-8 the same bytes split at every "|".
    EXPECT_EQ(Fields("1|\x81\x7C|5", "|"), (std::vector<std::string>{"1", "\x81", "", "5"}));
}

}  // namespace
}  // namespace scalelink
