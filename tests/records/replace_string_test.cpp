#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

namespace {

TEST(ReplaceString, Cases)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        const char* result;
    } const cases[] = {
        {"abb", "ab", "a", "a"},          // the scan resumes at the inserted replacement
        {"a<br>b<br>", "<br>", "\n", "a\nb\n"},
        {"a\nb", "\n", "<br>", "a<br>b"},
        {"hello", "xyz", "q", "hello"},
        {"hello", "", "q", "hello"},      // an empty find changes nothing
        {"aaa", "a", "aa", "aaaaaa"},     // a replacement containing find resumes after itself
        {"xyx", "x", "", "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceString(c.text, c.find, c.replacement), c.result) << c.text;
}

}  // namespace
