// The master-data converters allocate nothing per call for a typical line:
// the working copy, field list and output all live on the stack or in the
// caller's buffers. Counted through a replaced global operator new, which is
// why this test has a program of its own.
#include "records/master_record_helpers.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// GCC takes the replaced pair for a mismatch of new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
        const long before = g_allocations.load();
        const int size = t.toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(),
                                 static_cast<uint32_t>(bin.size()), ",");
        const int length = t.toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                                    static_cast<uint32_t>(text.size()), ",", 0);
        const long after = g_allocations.load();
        EXPECT_EQ(size, static_cast<int>(t.size));
        EXPECT_GT(length, 0);
        EXPECT_EQ(after - before, 0);
    }
}

// The counter sees allocations at all: a check that could not fail would
// prove nothing.
TEST(MasterAllocation, CounterCountsHeapBlocks)
{
    const long before = g_allocations.load();
    auto* p = new std::vector<int>(100);
    delete p;
    EXPECT_GE(g_allocations.load() - before, 2);
}

}  // namespace
}  // namespace scalelink::test
