#include "records/token_list.h"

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

}  // namespace
}  // namespace scalelink
