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

// The cursor reads and skips its fields with eight- and sixteen-byte steps
// and one overlapping step at the end: every delimiter position in texts of
// 0 to 40 bytes gives the fields the split gives.
TEST(FieldCursor, SameFieldsAsTheSplitAtEveryLengthAndPosition)
{
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t step = 1; step <= 19; ++step) {
            for (size_t first = 0; first < step && first < length + 1; ++first) {
                std::string text(length, 'a');
                for (size_t i = first; i < length; i += step) text[i] = ',';
                CTokenList list(text, ",");
                FieldCursor cursor(text, ',');
                for (int i = 0; i < list.Count(); ++i)
                    ASSERT_EQ(cursor.Next(), list.Field(i)) << "text \"" << text << "\" field " << i;
                EXPECT_TRUE(cursor.Next().empty());
                // Skipping k fields lands on field k.
                for (int k = 0; k <= list.Count(); ++k) {
                    FieldCursor skipping(text, ',');
                    skipping.Skip(k);
                    ASSERT_EQ(skipping.Next(), list.Field(k)) << "text \"" << text << "\" after skipping " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace scalelink
