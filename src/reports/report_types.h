// The twelve report types: request and reply sizes and converters, in the
// order the record type table enters them. The record type table takes the
// request size as the type's record size and the two converters from here.
#pragma once

#include "protocol/codes.h"

#include <scalelink/scalelink.h>

#include <cstddef>
#include <cstdint>

namespace scalelink {

using ReportStrToBin = int(SCALELINK_CALL*)(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                            const char* delimiter);
using ReportBinToStr = int(SCALELINK_CALL*)(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                            const char* delimiter, int flag);

struct ReportType {
    int typeCode;
    uint32_t requestSize;
    uint32_t replySizeA;  // reply whose byte 0 is 0
    uint32_t replySizeB;  // reply whose byte 0 is not 0 (equal to A for single-layout types)
    ReportStrToBin strToBin;
    ReportBinToStr binToStr;
};

inline constexpr size_t kReportTypeCount = 12;

extern const ReportType kReportTypes[kReportTypeCount];

// The entry of typeCode, or null for a code that is no report type.
const ReportType* FindReportType(int typeCode);

// The bytes the BinToStr converter of type reads from a reply whose byte 0 is
// byte0. A reply parser that receives fewer bytes hands the converter a
// zero-padded copy of this size.
inline uint32_t ReportReplySize(const ReportType& type, unsigned char byte0)
{
    return byte0 == 0 ? type.replySizeA : type.replySizeB;
}

}  // namespace scalelink
