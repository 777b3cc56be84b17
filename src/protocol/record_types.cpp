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

// One row per type, in fill order.
// Report types: recordSize is the request, replySize the reply their BinToStr reads.
constexpr RecordTypeRow kRows[] = {
    //  code  size  key  per  step  converters  reply
    Row(207,  424,  4,   8,   1,    StrToBinPlu, BinToStrPlu,  424),
    Row(209,  404,  4,   1,   1,    StrToBinExt, BinToStrExt,  404),
    Row(220,  124,  2,   1,   1,    StrToBinAdv, BinToStrAdv,  124),
    Row(216,  12,   1,   1,   1,    StrToBinPsk, BinToStrPsk,  12),
    Row(219,  64,   2,   1,   1,    StrToBinDte, BinToStrDte,  64),
    Row(214,  43,   1,   1,   1,    StrToBinEan, BinToStrEan,  43),
    Row(213,  200,  0,   1,   1,    StrToBinMsg, BinToStrMsg,  200),
    Row(215,  8,    2,   1,   1,    StrToBinTare, BinToStrTare,  8),
    Row(243,  32,   1,   1,   1,    StrToBinGnl, BinToStrGnl,  32),
    Row(210,  52,   1,   1,   1,    StrToBinGroup, BinToStrGroup,  52),
    Row(208,  20,   1,   1,   1,    StrToBinLblFmt, BinToStrLblFmt,  20),
    Row(204,  42,   1,   1,   1,    StrToBinVendor, BinToStrVendor,  42),
    Row(218,  4,    1,   1,   1,    StrToBinVat, BinToStrVat,  4),
    Row(221,  88,   1,   1,   1,    StrToBinDiscount, BinToStrDiscount,  88),
    Row(212,  408,  1,   1,   1,    StrToBinStore, BinToStrStore,  408),
    Row(233,  265,  1,   1,   1,    StrToBinKeyConfig, BinToStrKeyConfig,  265),
    Row(211,  406,  1,   1,   1,    StrToBinHeadFoot, BinToStrHeadFoot,  406),
    Row(802,  516,  4,   1,   512,  StrToBinBRAM, BinToStrBRAM,  516),
    Row(224,  24,   2,   1,   1,    StrToBinSpecOff, BinToStrSpecOff,  24),
    Row(283,  10,   0,   1,   1,    StrToBinPluTotal_Report283, BinToStrPluTotal_Report283,  168),
    Row(284,  10,   0,   1,   1,    StrToBinDiscount_Report284, BinToStrDiscount_Report284,  168),
    Row(282,  2,    0,   1,   1,    StrToBinPluSale_Report282, BinToStrPluSale_Report282,  1356),
    Row(290,  14,   0,   1,   1,    StrToBinCancel_Report290, BinToStrCancel_Report290,  168),
    Row(291,  5,    0,   1,   1,    StrToBinVendor_Report291, BinToStrVendor_Report291,  1416),
    Row(287,  5,    0,   1,   1,    StrToBinTime_Report287, BinToStrTime_Report287,  764),
    Row(285,  5,    0,   1,   1,    StrToBinDepartment_Report285, BinToStrDepartment_Report285,  1416),
    Row(286,  9,    0,   1,   1,    StrToBinDepart_Time_Report286, BinToStrDepart_Time_Report286,  764),
    Row(288,  5,    0,   1,   1,    StrToBinCheckOut_Report288, BinToStrCheckOut_Report288,  1420),
    Row(293,  1,    0,   1,   1,    StrToBinDay_Time_Report293, BinToStrDay_Time_Report293,  956),
    Row(294,  1,    0,   1,   1,    StrToBinMonth_Time_Report294, BinToStrMonth_Time_Report294,  956),
    Row(295,  1,    0,   1,   1,    StrToBinYear_Time_Report295, BinToStrYear_Time_Report295,  956),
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
