#include "protocol/record_types.h"

#include "protocol/packet.h"

#include <atomic>

namespace scalelink {
namespace {

struct RecordTypeRow {
    int32_t typeCode;
    RECTYPEINFO info;
};

constexpr RecordTypeRow Row(int32_t typeCode, int32_t recordSize, int32_t keyWidth, int32_t recordsPerPacket,
                            int32_t keyStep, StrToBinFn strToBin, BinToStrFn binToStr, int32_t replySize)
{
    return {typeCode,
            {0, keyWidth, recordsPerPacket, keyStep, recordSize, strToBin, binToStr, &BuildPackets, &ParseReply,
             replySize}};
}

// One row per type, in fill order. A type's converters are wired in here; the
// comment names the exports (StrToBin... / BinToStr...) that belong in its row.
// Report types: recordSize is the request, replySize the reply their BinToStr reads.
constexpr RecordTypeRow kRows[] = {
    //  code  size  key  per  step  StrToBin  BinToStr  reply     converters
    Row(207,  424,  4,   8,   1,    nullptr,  nullptr,  424),  // Plu
    Row(209,  404,  4,   1,   1,    nullptr,  nullptr,  404),  // Ext
    Row(220,  124,  2,   1,   1,    nullptr,  nullptr,  124),  // Adv
    Row(216,  12,   1,   1,   1,    nullptr,  nullptr,  12),   // Psk
    Row(219,  64,   2,   1,   1,    nullptr,  nullptr,  64),   // Dte
    Row(214,  43,   1,   1,   1,    nullptr,  nullptr,  43),   // Ean
    Row(213,  200,  0,   1,   1,    nullptr,  nullptr,  200),  // Msg
    Row(215,  8,    2,   1,   1,    nullptr,  nullptr,  8),    // Tare
    Row(243,  32,   1,   1,   1,    nullptr,  nullptr,  32),   // Gnl
    Row(210,  52,   1,   1,   1,    nullptr,  nullptr,  52),   // Group
    Row(208,  20,   1,   1,   1,    nullptr,  nullptr,  20),   // LblFmt
    Row(204,  42,   1,   1,   1,    nullptr,  nullptr,  42),   // Vendor
    Row(218,  4,    1,   1,   1,    nullptr,  nullptr,  4),    // Vat
    Row(221,  88,   1,   1,   1,    nullptr,  nullptr,  88),   // Discount
    Row(212,  408,  1,   1,   1,    nullptr,  nullptr,  408),  // Store
    Row(233,  265,  1,   1,   1,    nullptr,  nullptr,  265),  // KeyConfig
    Row(211,  406,  1,   1,   1,    nullptr,  nullptr,  406),  // HeadFoot
    Row(802,  516,  4,   1,   512,  nullptr,  nullptr,  516),  // BRAM
    Row(224,  24,   2,   1,   1,    nullptr,  nullptr,  24),   // SpecOff
    Row(283,  10,   0,   1,   1,    nullptr,  nullptr,  168),  // PluTotal_Report283
    Row(284,  10,   0,   1,   1,    nullptr,  nullptr,  168),  // Discount_Report284
    Row(282,  2,    0,   1,   1,    nullptr,  nullptr,  1356), // PluSale_Report282
    Row(290,  14,   0,   1,   1,    nullptr,  nullptr,  168),  // Cancel_Report290
    Row(291,  5,    0,   1,   1,    nullptr,  nullptr,  1416), // Vendor_Report291
    Row(287,  5,    0,   1,   1,    nullptr,  nullptr,  764),  // Time_Report287
    Row(285,  5,    0,   1,   1,    nullptr,  nullptr,  1416), // Department_Report285
    Row(286,  9,    0,   1,   1,    nullptr,  nullptr,  764),  // Depart_Time_Report286
    Row(288,  5,    0,   1,   1,    nullptr,  nullptr,  1420), // CheckOut_Report288
    Row(293,  1,    0,   1,   1,    nullptr,  nullptr,  956),  // Day_Time_Report293
    Row(294,  1,    0,   1,   1,    nullptr,  nullptr,  956),  // Month_Time_Report294
    Row(295,  1,    0,   1,   1,    nullptr,  nullptr,  956),  // Year_Time_Report295
};

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];
static_assert(kRowCount == 31);

constexpr bool RepliesFitParserCopy()
{
    for (const RecordTypeRow& row : kRows)
        if (row.info.replySize < row.info.recordSize || row.info.replySize > static_cast<int32_t>(kMaxReplyRecordSize))
            return false;
    return true;
}
static_assert(RepliesFitParserCopy(), "the reply parser copies report records into kMaxReplyRecordSize bytes");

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
    for (const RecordTypeRow& row : kRows)
        if (row.typeCode == typeCode) return &row.info;
    return nullptr;
}

const RECTYPEINFO* FindRecordType(int typeCode)
{
    return gFilled.load(std::memory_order_acquire) ? RecordTypeInfo(typeCode) : nullptr;
}

size_t RecordTypeCount()
{
    return gFilled.load(std::memory_order_acquire) ? kRowCount : 0;
}

}  // namespace scalelink
