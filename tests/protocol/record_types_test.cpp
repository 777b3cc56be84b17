#include "protocol/catalogue.h"
#include "protocol/name_tables.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace scalelink;

// The codes every build has exchanged; the catalogue may add more.
constexpr int kCodes[] = {207, 209, 220, 216, 219, 214, 213, 215, 243, 210, 208, 204, 218, 221, 212, 233,
                          211, 802, 224, 283, 284, 282, 290, 291, 287, 285, 286, 288, 293, 294, 295};

// The table starts empty in a fresh process: run the check in a child process
// that starts the test binary anew, whatever other tests filled before.
TEST(RecordTypeTableDeathTest, EmptyUntilTheFirstFill)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = RecordTypeCount() == 0 && FindRecordType(207) == nullptr && RecordTypeInfo(207) != nullptr;
            ok = ok && FillRecordTypeTable() && RecordTypeCount() == catalogue::Types().size() &&
                 FindRecordType(207) != nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RecordTypeTable, FillIsRepeatableAndHoldsExactlyTheTypes)
{
    ASSERT_TRUE(FillRecordTypeTable());
    ASSERT_TRUE(FillRecordTypeTable());
    EXPECT_EQ(RecordTypeCount(), catalogue::Types().size());
    for (int code : kCodes) EXPECT_NE(catalogue::FindType(code), nullptr) << code;
    for (const catalogue::TypeInfo& t : catalogue::Types()) {
        const int code = t.code;
        const RECTYPEINFO* info = FindRecordType(code);
        ASSERT_NE(info, nullptr) << code;
        EXPECT_EQ(info, RecordTypeInfo(code));
    }
    for (int code : {0, 999, 238, 289, 292, -207, 207 + 65536}) EXPECT_EQ(FindRecordType(code), nullptr) << code;
}

// Every row against the name table and the facts the command processors rely on.
TEST(RecordTypeTable, RowsAgreeWithTheNameTable)
{
    for (const catalogue::TypeInfo& t : catalogue::Types()) {
        const int code = t.code;
        SCOPED_TRACE(code);
        const RECTYPEINFO& info = *RecordTypeInfo(code);
        ASSERT_NE(TypeNameByCode(code), nullptr);
        EXPECT_EQ(info.keyOffset, 0);
        EXPECT_EQ(info.recordsPerPacket, code == 207 ? 8 : 1);
        EXPECT_EQ(info.keyStep, code == 802 ? 512 : 1);
        EXPECT_EQ(&info, &catalogue::FindType(code)->exchange);
        EXPECT_EQ(info.report, ReportFlagByCode(code) == 1);
        if (ReportFlagByCode(code) == 1) {
            EXPECT_EQ(info.keyWidth, 0);
            EXPECT_GT(info.replySize, info.recordSize);
            EXPECT_LE(info.replySize, static_cast<int>(kMaxReplyRecordSize));
        } else {
            EXPECT_EQ(info.replySize, info.recordSize);
        }
        // Every packet of the largest build fits the exchange's 4096-byte request buffer.
        EXPECT_LE(info.recordsPerPacket * info.recordSize + 17, 4096);
    }
}

TEST(RecordTypeTable, SpotValues)
{
    struct Case {
        int code, size, keyWidth, reply;
    } cases[] = {
        {207, 424, 4, 424}, {215, 8, 2, 8},    {214, 43, 1, 43},    {213, 200, 0, 200}, {233, 265, 1, 265},
        {802, 516, 4, 516}, {283, 10, 0, 168}, {282, 2, 0, 1356},   {288, 5, 0, 1420},  {290, 14, 0, 168},
        {286, 9, 0, 764},   {291, 5, 0, 1416}, {293, 1, 0, 956},
    };
    for (const Case& c : cases) {
        const RECTYPEINFO& info = *RecordTypeInfo(c.code);
        EXPECT_EQ(info.recordSize, c.size) << c.code;
        EXPECT_EQ(info.keyWidth, c.keyWidth) << c.code;
        EXPECT_EQ(info.replySize, c.reply) << c.code;
    }
}

// Lookups racing with fills see either nothing (before the first fill) or
// the one true row; run under -DSCALELINK_SANITIZE=thread to check the race.
TEST(RecordTypeTable, FillsOverlappingLookupsOnOtherThreads)
{
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                const RECTYPEINFO* plu = FindRecordType(207);
                if (plu != nullptr && (plu->recordSize != 424 || plu->recordsPerPacket != 8)) wrong = true;
                const size_t count = RecordTypeCount();
                if (count != 0 && count != catalogue::Types().size()) wrong = true;
            }
        });
    }
    for (int round = 0; round < 200; ++round) FillRecordTypeTable();
    for (auto& reader : readers) reader.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(RecordTypeCount(), catalogue::Types().size());
}

}  // namespace
