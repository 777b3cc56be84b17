/*
 * Generates a simulated scale's report records from the configured seed and answers requests for
 * them, storing nothing between calls. Respond checks the request and reads the report index and
 * record number from it; RecordNumbers derives the numbers that exist, and Record builds the
 * chosen one with a Draw and a Writer. Each random value is the next step of one Draw, so the
 * order of draws is part of the data: a draw added, dropped or moved changes what follows it. The
 * catalogue sets the record length, and a write past it throws.
 */
#include "simulator/sales_data.h"

#include "simulator/simulator.h"

#include "protocol/catalogue.h"
#include "records/byte_order.h"
#include "records/report_items.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace scalelink::sim {

namespace {

// Item records inside the replies.
constexpr size_t kItemSize = records::kReportItemSize;  // name (20 units), unit flag, quantity, amount
constexpr size_t kHourSize = records::kHourItemSize;    // name (12 units), amount
constexpr size_t kPeriodSize = records::kPeriodItemSize;  // name (10 units), two amounts

// The reply of a report type in layout A or B, as the catalogue gives it.
size_t ReplySize(uint16_t type, bool layoutB)
{
    // An unknown code gives 0, and a Writer of that size throws at its first write.
    const catalogue::TypeInfo* t = catalogue::FindType(type);
    return t != nullptr ? t->recordSize[layoutB ? 1 : 0] : 0;
}

// What the scale answers for a report type: its request size and the report
// indexes that any of its names asks for.
struct ReportShape {
    uint16_t requestSize = 0;
    int firstIndex = 0;
    int indexCount = 0;
};

// Several names can share one type, each with its own range of indexes, so the result spans from
// the lowest first index to the highest last one. Names covering 1 to 2 and 3 to 5 give firstIndex
// 1 and indexCount 5.
ReportShape FindShape(uint16_t type)
{
    ReportShape shape;
    // The requestSize of 0 left here is how callers recognise a code that is no report type.
    if (!catalogue::IsReportType(type)) return shape;
    shape.requestSize = static_cast<uint16_t>(catalogue::FindType(type)->requestSize);
    int last = 0;
    for (const catalogue::TypeName& name : catalogue::Names()) {
        if (name.type->code != type) continue;
        if (shape.firstIndex == 0 || name.report.firstIndex < shape.firstIndex) shape.firstIndex = name.report.firstIndex;
        last = std::max(last, name.report.firstIndex + name.report.indexCount - 1);
    }
    shape.indexCount = last - shape.firstIndex + 1;
    return shape;
}

// Meaningful for report types only: it merely excludes 282 and the codes from 293 up, so other
// codes below 293 pass as well.
bool CarriesRecordNumber(uint16_t type) { return type != 282 && type < 293; }

// The 26 sales items of a ticket reply, by item number; their slots in
// either layout are the library's ticket item table.
struct TicketItem {
    std::u16string_view name;
    bool weighed;
};

// Item n stands at position n - 1, and TicketItems passes position + 1 to TicketSlot, so
// reordering the rows would put names and weighed flags in the wrong slots.
constexpr TicketItem kTicketItems[26] = {
    {u"By Weight", true},     {u"By Count", false},     {u"By Large", false},         {u"Total 1", false},
    {u"Taxes", false},        {u"Total 2", false},      {u"Refused", false},          {u"Total Sales", false},
    {u"Cash", false},         {u"Card", false},         {u"Voucher", false},          {u"Account", false},
    {u"Printed", false},      {u"Not Printed", false},  {u"Promotion", false},        {u"Discount %", false},
    {u"Discount", false},     {u"Total Discount %", false}, {u"Total Cut", false},    {u"Total Round", false},
    {u"Awards", false},       {u"Draw Awards", false},  {u"PLU Sales", false},        {u"Modify Price", false},
    {u"Non-PLU Sales", false}, {u"Voids", false},
};

// Draw::Pick takes its range from the length of these lists, so adding, removing or moving an
// entry changes the records that a given seed produces.
constexpr std::u16string_view kPlus[] = {
    u"Apple",       u"Banana",         u"Pear",          u"Grapes",          u"Tomato",   u"Potato",
    u"Carrot",      u"Onion",          u"Beef Mince",    u"Chicken Breast",  u"Pork Chop", u"Salmon Fillet",
    u"Cheddar",     u"Ham Sliced",     u"Olives",        u"Cr\u00e8me Fra\u00eeche",
};
constexpr std::u16string_view kOpenPrices[] = {u"Open Price Fruit", u"Open Price Meat", u"Open Price Deli",
                                               u"Misc Sale", u"Bag Charge"};
constexpr std::u16string_view kDepartments[] = {u"Fruit", u"Vegetables", u"Butchery", u"Fish",
                                                u"Dairy", u"Deli",       u"Bakery",   u"Frozen"};
// Runs parallel to kDepartments: DepartmentOrVendor uses one drawn index from 0 to 7 for both, so
// the two lists must keep eight entries in the same order.
constexpr std::string_view kDepartmentCodes[] = {"FR01", "VG02", "BU03", "FI04", "DA05", "DE06", "BA07", "FZ08"};
constexpr std::u16string_view kVendors[] = {u"Green Farm Ltd", u"Nordic Fish Co", u"Valley Dairy",
                                            u"Miller Bakery", u"Hill Meats"};
constexpr std::u16string_view kClerks[] = {u"Clerk Anna", u"Clerk Ben", u"Clerk Chen", u"Clerk Dora",
                                           u"Clerk Emil"};
constexpr std::u16string_view kCancelReasons[] = {u"Void", u"Wrong Weight", u"Customer Return", u"Price Error"};
constexpr std::u16string_view kWeekdays[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::u16string_view kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// A small counter-based generator: the same inputs give the same numbers.
class Draw {
public:
    // The seed fills the upper 32 bits, the type starts at bit 16 and the index at bit 8. The
    // record number is multiplied before it is mixed in, so that neighbouring records start from
    // states far apart.
    Draw(uint32_t seed, uint16_t type, uint8_t index, int32_t record)
        : state_((static_cast<uint64_t>(seed) << 32) ^ (static_cast<uint64_t>(type) << 16) ^
                 (static_cast<uint64_t>(index) << 8) ^ static_cast<uint32_t>(record) * 0x9E3779B1ull)
    {
    }
    // A number from low to high, both included.
    int32_t Between(int32_t low, int32_t high)
    {
        // One step of SplitMix64: the state moves on by a fixed odd constant and a copy of it is
        // scrambled. The unsigned arithmetic is meant to wrap.
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // For 23 to 25 the remainder is taken modulo 3, giving 0 to 2 above low. high must not be
        // below low, and high - low + 1 must fit in an int32_t.
        return low + static_cast<int32_t>(z % static_cast<uint64_t>(high - low + 1));
    }
    template <class T, size_t N>
    const T& Pick(const T (&list)[N])
    {
        return list[Between(0, static_cast<int32_t>(N) - 1)];
    }

private:
    uint64_t state_;
};

// Builds one record of fixed size that starts as zeros, so a field nobody writes reads as 0. Take
// moves the bytes out and must therefore be the last call.
class Writer {
public:
    explicit Writer(size_t size) : bytes_(size, 0) {}
    void U8(size_t off, uint32_t v) { *At(off, 1) = static_cast<unsigned char>(v); }
    void I32(size_t off, int32_t v) { StoreU32(At(off, 4), static_cast<uint32_t>(v)); }
    void Wide(size_t off, std::u16string_view text, size_t units)
    {
        // Longer text is cut without a terminator, and shorter text leaves the rest of its field
        // zero: "Pear" in a field of 20 units is followed by 16 zero units.
        for (size_t i = 0; i < text.size() && i < units; ++i) StoreU16(At(off + 2 * i, 2), text[i]);
    }
    void Ascii(size_t off, std::string_view text, size_t width)
    {
        for (size_t i = 0; i < text.size() && i < width; ++i) U8(off + i, static_cast<unsigned char>(text[i]));
    }
    // Fills one ticket item of 52 bytes: 20 UTF-16 units take bytes 0 to 39, then come three
    // 32-bit numbers at 40, 44 and 48.
    void Item(size_t off, std::u16string_view name, int32_t unit, int32_t quantity, int32_t amount)
    {
        Wide(off, name, 20);
        I32(off + 40, unit);
        I32(off + 44, quantity);
        I32(off + 48, amount);
    }
    Bytes Take() { return std::move(bytes_); }

private:
    // n bytes at off, which must lie inside the record.
    unsigned char* At(size_t off, size_t n)
    {
        if (off + n > bytes_.size()) throw std::out_of_range("sales record offset");
        return bytes_.data() + off;
    }

    Bytes bytes_;
};

void Date(Writer& w, size_t off, Draw& d)
{
    w.U8(off, static_cast<uint32_t>(d.Between(23, 25)));
    w.U8(off + 1, static_cast<uint32_t>(d.Between(1, 12)));
    // Stopping at 28 keeps the day valid in each month, February included.
    w.U8(off + 2, static_cast<uint32_t>(d.Between(1, 28)));
}

// A weighed quantity in ten-thousandths of a kilogram or a count, with an
// amount in hundredths to match.
struct Sale {
    int32_t unit;
    int32_t quantity;
    int32_t amount;
};

// Uses two draws in either case, so the choice of unit does not shift later values. 1500 grams
// become quantity 15000, and with a drawn price of 20 the amount is 1500 * 20 / 100 = 300; 3
// pieces at 250 make 750.
Sale DrawSale(Draw& d, bool weighed)
{
    if (weighed) {
        const int32_t grams = d.Between(50, 25000);
        return {0, grams * 10, grams * d.Between(1, 40) / 100};
    }
    const int32_t count = d.Between(1, 60);
    return {1, count, count * d.Between(50, 2500)};
}

// The 26 ticket items (layout A, in item order) or the 15 of layout B (in
// slot order) from offset `items`; returns the sales total.
int32_t TicketItems(Writer& w, size_t items, bool layoutB, Draw& d)
{
    int32_t total = 0;
    for (size_t n = 0; n < 26; ++n) {
        const TicketItem& item = kTicketItems[n];
        // Drawn before the slot is looked up, so an item that layout B leaves out still uses up
        // its draws and the remaining items keep the values they have in layout A.
        const Sale s = DrawSale(d, item.weighed);
        const int slot = TicketSlot(static_cast<int>(n + 1), !layoutB);
        if (slot == 0) continue;
        // Slots count from 1: slot 3 starts 2 * 52 = 104 bytes after items.
        w.Item(items + static_cast<size_t>(slot - 1) * kItemSize, item.name, s.unit, s.quantity, s.amount);
        // Only items that have a slot are added, so the total matches what the reply shows in its
        // own layout.
        total += s.amount;
    }
    return total;
}

// Serves types 283, 284 and 290, which share a front part: date at 1, record number at 4, total at
// 8 and items from 12.
Bytes Totals(uint16_t type, uint8_t index, int32_t record, Draw& d)
{
    Writer w(ReplySize(type, false));
    Date(w, 1, d);
    w.I32(4, record);
    int32_t total = 0;
    if (type == 283) {
        // Index 1: a PLU's sales and returns; index 2: an open-price key's.
        const bool weighed = index == 1 && d.Between(0, 1) == 0;
        const Sale sold = DrawSale(d, weighed);
        // Returns are a twentieth, rounded down: 60 pieces sold for 6000 give 3 returned for 300
        // and a total of 5700.
        const Sale returned{sold.unit, sold.quantity / 20, sold.amount / 20};
        w.Item(12, index == 1 ? d.Pick(kPlus) : d.Pick(kOpenPrices), sold.unit, sold.quantity, sold.amount);
        w.Item(12 + kItemSize, u"Returns", returned.unit, returned.quantity, returned.amount);
        total = sold.amount - returned.amount;
    } else if (type == 284) {
        for (size_t k = 0; k < 3; ++k) {
            const Sale s = DrawSale(d, k == 0);
            // The item's amount is the discount, not the sale: 15 percent of 2000 writes 300, and
            // the three discounts add up to the total.
            const int32_t discount = s.amount * d.Between(5, 30) / 100;
            w.Item(12 + k * kItemSize, d.Pick(kPlus), s.unit, s.quantity, discount);
            total += discount;
        }
    } else {
        // Item 0 the cancelled sale, item 1 what cancelled it.
        const Sale s = DrawSale(d, d.Between(0, 1) == 0);
        w.Item(12, d.Pick(kPlus), s.unit, s.quantity, s.amount);
        // Report index 1 to 4 selects the reason, so index 2 gives "Wrong Weight".
        w.Item(12 + kItemSize, kCancelReasons[(index - 1) % 4], 1, 1, s.amount);
        total = s.amount;
    }
    w.I32(8, total);
    return w.Take();
}

Bytes Hourly(uint16_t type, int32_t record, Draw& d)
{
    Writer w(ReplySize(type, false));
    Date(w, 1, d);
    w.I32(4, record);
    // Only type 286 uses a draw here; the fixed name leaves the generator where it is.
    w.Wide(12, type == 286 ? d.Pick(kDepartments) : std::u16string_view(u"Scale 1"), 20);
    int32_t total = 0;
    // The shop is open from 7 to 20; other hours sell nothing.
    for (int h = 7; h <= 20; ++h) {
        // About one open hour in ten has its name but amount 0, whereas a closed hour keeps its
        // whole slot zero.
        const int32_t amount = d.Between(0, 9) == 0 ? 0 : d.Between(100, 90000);
        const char16_t name[] = {static_cast<char16_t>(u'0' + h / 10), static_cast<char16_t>(u'0' + h % 10), u':', u'0',
                                 u'0'};
        // The hour itself is the slot number, so 7 o'clock lies at 52 + 7 * 28 = 248. The 24 slots
        // end at 724, where the clerk's name begins.
        w.Wide(52 + static_cast<size_t>(h) * kHourSize, std::u16string_view(name, 5), 12);
        w.I32(52 + static_cast<size_t>(h) * kHourSize + 24, amount);
        total += amount;
    }
    w.I32(8, total);
    w.Wide(724, d.Pick(kClerks), 20);
    return w.Take();
}

Bytes Calendar(uint16_t type, Draw& d)
{
    Writer w(ReplySize(type, false));
    // A slot for each weekday, day of the month or month, according to the type; bytes 0 to 3 stay
    // zero.
    const size_t slots = type == 293 ? 7 : type == 294 ? 31 : 12;
    for (size_t k = 0; k < slots; ++k) {
        const size_t at = 4 + k * kPeriodSize;
        if (type == 293) {
            w.Wide(at, kWeekdays[k], 10);
        } else if (type == 295) {
            w.Wide(at, kMonths[k], 10);
        } else {
            const char16_t day[] = {static_cast<char16_t>(u'0' + (k + 1) / 10),
                                    static_cast<char16_t>(u'0' + (k + 1) % 10)};
            w.Wide(at, std::u16string_view(day, 2), 10);
        }
        // First amount the sales, second the discounts granted.
        const int32_t sales = d.Between(10000, 5000000);
        w.I32(at + 20, sales);
        // Dividing by 20 to 100 makes the discounts 1 to 5 percent of the sales.
        w.I32(at + 24, sales / d.Between(20, 100));
    }
    return w.Take();
}

Bytes CheckOut(int32_t record, bool layoutB, Draw& d)
{
    Writer w(ReplySize(288, layoutB));
    w.U8(0, layoutB ? 1 : 0);
    Date(w, 1, d);
    w.I32(4, record);
    w.Wide(12, d.Pick(kClerks), 20);
    // Shift start and end: the same day, opening in the morning.
    for (size_t at : {size_t{52}, size_t{60}}) {
        // The shift date follows from the record number and not from a draw, so both ends get the
        // same day: record 30 gives month 7, day 3.
        w.U8(at, 24);
        w.U8(at + 1, static_cast<uint32_t>(1 + record % 12));
        w.U8(at + 2, static_cast<uint32_t>(1 + record % 28));
    }
    w.U8(55, static_cast<uint32_t>(d.Between(6, 9)));
    w.U8(56, static_cast<uint32_t>(d.Between(0, 59)));
    w.U8(57, static_cast<uint32_t>(d.Between(0, 59)));
    // The end hour starts at 14 and the start hour stops at 9, so a shift cannot end before it
    // begins.
    w.U8(63, static_cast<uint32_t>(d.Between(14, 21)));
    w.U8(64, static_cast<uint32_t>(d.Between(0, 59)));
    w.U8(65, static_cast<uint32_t>(d.Between(0, 59)));
    w.I32(8, TicketItems(w, 68, layoutB, d));
    return w.Take();
}

// Layout A keeps bytes 48 to 63 for a department's code and group, which stay zero for a vendor,
// and starts its items at 64. Layout B has no such fields and starts its items at 48.
Bytes DepartmentOrVendor(uint16_t type, int32_t record, bool layoutB, Draw& d)
{
    Writer w(ReplySize(type, layoutB));
    w.U8(0, layoutB ? 2 : 0);
    Date(w, 1, d);
    w.I32(4, record);
    if (type == 285) {
        const size_t k = static_cast<size_t>(d.Between(0, 7));
        w.Wide(8, kDepartments[k], 20);
        if (!layoutB) {
            w.Ascii(48, kDepartmentCodes[k], 8);
            w.Ascii(56, k < 2 ? "FRESH" : "COUNTER", 8);
        }
    } else {
        w.Wide(8, d.Pick(kVendors), 20);
    }
    // These replies have no field for the total, so the returned sum is dropped.
    TicketItems(w, layoutB ? 48 : 64, layoutB, d);
    return w.Take();
}

// Has neither record number nor total, so the items follow the date directly at offset 4.
Bytes PluSale(bool layoutB, Draw& d)
{
    Writer w(ReplySize(282, layoutB));
    w.U8(0, layoutB ? 1 : 0);
    Date(w, 1, d);
    TicketItems(w, 4, layoutB, d);
    return w.Take();
}

}  // namespace

SalesData::SalesData(SalesConfig config) : config_(std::move(config)) {}

bool SalesData::IsReportType(uint16_t type) { return catalogue::IsReportType(type); }

uint16_t SalesData::RequestSize(uint16_t type) { return FindShape(type).requestSize; }

std::vector<int32_t> SalesData::RecordNumbers(uint16_t type, uint8_t index) const
{
    const ReportShape shape = FindShape(type);
    std::vector<int32_t> numbers;
    if (shape.requestSize == 0 || config_.records <= 0) return numbers;
    if (index < shape.firstIndex || index - shape.firstIndex >= shape.indexCount) return numbers;
    // Any positive record count in the config gives these types just the one record.
    if (!CarriesRecordNumber(type)) return {1};
    // Numbers rise with gaps of up to three, as PLU and clerk numbers do.
    Draw d(config_.seed, type, index, -1);
    // The list has a generator of its own, seeded with -1, a number no record has. Steps of at
    // least 1 keep it strictly ascending, which the binary search in Respond needs: a start of 2
    // and steps 1 and 4 give 2, 3, 7.
    int32_t number = d.Between(1, 3);
    for (int i = 0; i < config_.records; ++i) {
        numbers.push_back(number);
        number += d.Between(1, 4);
    }
    return numbers;
}

Bytes SalesData::Record(uint16_t type, uint8_t index, int32_t record) const
{
    const std::vector<int32_t> numbers = RecordNumbers(type, index);
    // Without this check an invented number would still yield a plausible record, as the generator
    // accepts any input.
    if (std::find(numbers.begin(), numbers.end(), record) == numbers.end()) return {};
    Draw d(config_.seed, type, index, record);
    switch (type) {
    case 282:
        return PluSale(LayoutB(type), d);
    case 283:
    case 284:
    case 290:
        return Totals(type, index, record, d);
    case 285:
    case 291:
        return DepartmentOrVendor(type, record, LayoutB(type), d);
    case 286:
    case 287:
        return Hourly(type, record, d);
    case 288:
        return CheckOut(record, LayoutB(type), d);
    // Just the calendar types 293 to 295 get here, since RecordNumbers has already returned
    // nothing for codes outside the report types.
    default:
        return Calendar(type, d);
    }
}

Answer SalesData::Respond(const Packet& request) const
{
    const Answer error{static_cast<uint16_t>(request.ctrl | kErrorMarker), request.size, 0, {}};
    const uint16_t size = RequestSize(request.type);
    const int operation = request.ctrl & 0x0F;
    // The size must match exactly and one record must be present before the fixed offsets below
    // are read. Operations 2 and 3 get the same treatment, so an exact read also finds the next
    // higher record.
    if (size == 0 || request.size != size || request.count == 0 || (operation != 2 && operation != 3)) return error;

    const unsigned char* r = request.records.data();
    uint8_t index = 1;
    int32_t asked = 1;
    if (request.type == 282) {
        index = r[1];
    } else if (request.type == 283 || request.type == 284 || request.type == 290) {
        // These types carry the report index in byte 1, which moves the record number to byte 2;
        // the others have it at byte 1 and use index 1.
        index = r[1];
        asked = static_cast<int32_t>(LoadU32(r + 2));
    } else if (CarriesRecordNumber(request.type)) {
        asked = static_cast<int32_t>(LoadU32(r + 1));
    }
    // The selector (byte 0) names the report period; every period holds the
    // same records here.
    const std::vector<int32_t> numbers = RecordNumbers(request.type, index);
    // With records 2, 3 and 7, asking for 4 returns 7 and asking for 8 ends in the error answer.
    auto it = CarriesRecordNumber(request.type) ? std::lower_bound(numbers.begin(), numbers.end(), asked)
                                                : numbers.begin();
    if (it == numbers.end()) return error;
    Bytes record = Record(request.type, index, *it);
    // Braced initialisers are evaluated left to right, so the size is read before the record is
    // moved away.
    return Answer{request.ctrl, static_cast<uint16_t>(record.size()), 1, std::move(record)};
}

}  // namespace scalelink::sim
