// Get_Ticket_String on random item areas, item numbers, layouts and
// delimiters.
//
// Input: item number, layout, delimiter, then the item area.
// Checked: nothing is read past the item area that the largest slot of the
// ticket item table needs (the area sits in a heap block of exactly that
// size); items outside 1 to 26, or without a slot in the layout, give the
// empty string; the others give four fields (three delimiters).
#include "fuzz_support.h"
#include "records/report_items.h"

#include <algorithm>

#include <scalelink/scalelink.h>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

size_t AreaSize()
{
    int slots = 0;
    for (const TicketItem& t : kTicketItems) slots = std::max({slots, t.slotA, t.slotB});
    return static_cast<size_t>(slots) * kReportItemSize;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const size_t area = AreaSize();
    Input in(data, size);
    const int item = static_cast<int8_t>(in.U8());
    const bool layoutA = in.Bool();
    // Control bytes that the numbers never print, so fields can be counted.
    const std::string delimiter = in.Bool() ? "\x01" : "\x01\x02";
    std::string bytes = in.Bytes(area);
    bytes.resize(area, '\0');
    const Exact items(bytes);

    const std::string line = Get_Ticket_String(items.data(), layoutA, item, delimiter.c_str());
    if (TicketSlot(item, layoutA) == 0) {
        FUZZ_CHECK(line.empty());
    } else {
        FUZZ_CHECK(!line.empty());
        // The item name comes from the reply and may itself hold the
        // delimiter's bytes, so at least three.
        FUZZ_CHECK(Count(line, delimiter) >= 3);
    }
    return 0;
}
