#include "protocol/record_types.h"

#include "protocol/catalogue.h"
#include "records/report_layouts.h"

#include <atomic>

// The reply buffers are sized by the named code; the layouts say what the
// largest reply record is.
static_assert(scalelink::kMaxReplyRecordSize == scalelink::records::kReportReplyMax);

namespace scalelink {
namespace {

// The rows are constant data; the fill only publishes them.
std::atomic<bool> gFilled{false};

}  // namespace

bool FillRecordTypeTable()
{
    gFilled.store(true, std::memory_order_release);
    return true;
}

const RECTYPEINFO* RecordTypeInfo(int typeCode)
{
    const catalogue::TypeInfo* type = catalogue::FindType(typeCode);
    return type != nullptr ? &type->exchange : nullptr;
}

const RECTYPEINFO* FindRecordType(int typeCode)
{
    return gFilled.load(std::memory_order_acquire) ? RecordTypeInfo(typeCode) : nullptr;
}

size_t RecordTypeCount()
{
    return gFilled.load(std::memory_order_acquire) ? catalogue::Types().size() : 0;
}

}  // namespace scalelink
