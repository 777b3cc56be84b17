// The report converters allocate nothing per call for ordinary prefixes and
// delimiters: every work text lives on the stack.
#include "report_fixture.h"

#include "support/alloc_counter.h"

namespace scalelink::test {
namespace {

TEST(ReportAllocation, NoneInConversions)
{
    SetReportPrefix(5150, "1,5,1");
    Reply checkOut(1420);
    checkOut.Wide(12, u"Till", 20).Item(68, u"Apple", 0, 12345, 250);
    Reply hourly(764);
    hourly.Hour(52, u"00", 100);
    Reply totals(168);
    totals.Item(12, u"A", 1, 1, 1).Item(64, u"B", 1, 1, 1).Item(116, u"C", 1, 1, 1);
    std::vector<char> text(16384);
    const uint32_t len = static_cast<uint32_t>(text.size());

    AllocationScope scope;
    const int results[] = {
        BinToStrCheckOut_Report288(checkOut.bytes.data(), 0, text.data(), len, ",", 5150),
        BinToStrTime_Report287(hourly.bytes.data(), 0, text.data(), len, ",", 5150),
        BinToStrDiscount_Report284(totals.bytes.data(), 0, text.data(), len, ",", 5150),
        BinToStrCancel_Report290(totals.bytes.data(), 0, text.data(), len, ",", 5150),
        BinToStrPluTotal_Report283(totals.bytes.data(), 0, text.data(), len, ",", 5150),
    };
    EXPECT_EQ(scope.Count(), 0u);
    for (int r : results) EXPECT_GT(r, 0);

    // The counter sees an allocation when one happens.
    AllocationScope check;
    std::string heap(200, 'x');
    EXPECT_EQ(check.Count(), 1u);
}

}  // namespace
}  // namespace scalelink::test
