// The master-data converters allocate nothing per call for a typical line:
// the working copy, field list and output all live on the stack or in the
// caller's buffers. Counted through the replaced global operator new of the
// test support library.
#include "records/master_record_helpers.h"

#include "support/alloc_counter.h"

namespace scalelink::test {
namespace {

TEST(MasterAllocation, TypicalLinesAllocateNothing)
{
    ScopedCodePage utf8("UTF-8");
    for (const MasterType& t : MasterTypes()) {
        SCOPED_TRACE(t.name);
        const std::string line = t.line;
        std::vector<unsigned char> bin(t.size);
        std::vector<char> text(1024);
        AllocationScope scope;
        const int size = t.toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(),
                                 static_cast<uint32_t>(bin.size()), ",");
        const int length = t.toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                                    static_cast<uint32_t>(text.size()), ",", 0);
        EXPECT_EQ(size, static_cast<int>(t.size));
        EXPECT_GT(length, 0);
        EXPECT_EQ(scope.Count(), 0u);
    }
}

// The counter sees allocations at all: a check that could not fail would
// prove nothing.
TEST(MasterAllocation, CounterCountsHeapBlocks)
{
    AllocationScope scope;
    auto* p = new std::vector<int>(100);
    delete p;
    EXPECT_GE(scope.Count(), 1u);
}

}  // namespace
}  // namespace scalelink::test
