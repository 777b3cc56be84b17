// The program's line reader: lines of any length up to the longest a record
// can hold come back whole, whatever its buffer held at first; a longer one
// is refused with the file and line.
#include "input/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using scalelink::tool::kFirstBufferBytes;
using scalelink::tool::kMaxLineBytes;
using scalelink::tool::LineReader;
using scalelink::tool::TextFile;

std::string WriteTemp(const std::string& text)
{
    const std::string path = ::testing::TempDir() + "line_reader_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(LineReader, LinesOfEveryLengthUpToTheLongestComeBackWhole)
{
    const std::vector<size_t> lengths = {1, kFirstBufferBytes - 1, kFirstBufferBytes, kFirstBufferBytes + 1, 40000,
                                         kMaxLineBytes, 3, kMaxLineBytes - 1, 7};
    std::string text;
    // The limit counts the bytes before the line feed, a carriage return too.
    for (size_t i = 0; i < lengths.size(); ++i)
        text += std::string(lengths[i], static_cast<char>('a' + i)) + (lengths[i] < kMaxLineBytes ? "\r\n" : "\n");
    const std::string path = WriteTemp(text);
    TextFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    LineReader reader(file);
    std::string_view line;
    for (size_t i = 0; i < lengths.size(); ++i) {
        ASSERT_TRUE(reader.Next(line)) << i << reader.Error();
        EXPECT_EQ(line, std::string(lengths[i], static_cast<char>('a' + i))) << i;
        EXPECT_EQ(reader.Number(), i + 1);
    }
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(reader.Error(), "");
    std::remove(path.c_str());
}

TEST(LineReader, ALineLongerThanAnyRecordIsRefusedWithItsNumber)
{
    const std::string path = WriteTemp("1,2\n" + std::string(kMaxLineBytes + 1, 'x') + "\n3,4\n");
    TextFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    LineReader reader(file);
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_FALSE(reader.Next(line));
    EXPECT_NE(reader.Error().find(":2: the line is longer than"), std::string::npos) << reader.Error();
    std::remove(path.c_str());
}

}  // namespace
