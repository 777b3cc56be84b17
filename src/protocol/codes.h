// The codes and sizes that the layers share: operation codes, results, the
// record type codes that the library's own logic names, and buffer sizes.
#pragma once

#include <scalelink/scalelink.h>

#include <cstddef>
#include <cstdint>

namespace scalelink {

// Operation codes: bits 0-3 of a command's control word.
enum Operation : int {
    kWrite = 0,
    kDelete = 1,  // by key range
    kRead = 2,
    kReadGe = 3,  // a key range upwards
    kReadLe = 4,  // READ LE to READ ALL send nothing
    kReadG = 5,
    kReadL = 6,
    kReadAll = 7,
    kDeleteAll = 8,  // a packet of its own
};
inline constexpr uint16_t kOperationMask = 0x000F;
constexpr int OperationOf(uint16_t wCtrl) { return wCtrl & kOperationMask; }

// Results of exchanges and command processors, as the public header names
// them for callers.
inline constexpr int kFailed = SCALELINK_FAILED;
inline constexpr int kScaleError = SCALELINK_SCALE_ERROR;  // the reply's error marker
inline constexpr int kNoReply = SCALELINK_NO_REPLY;        // also: the line was deactivated

// Record type codes that the library's logic names.
inline constexpr uint16_t kPluType = 207;
inline constexpr uint16_t kRunMessageType = 213;
inline constexpr uint16_t kProbeType = 238;
inline constexpr uint16_t kMemoryBlockType = 802;

// The request buffer and the reply buffer of one exchange.
inline constexpr size_t kBufferSize = 4096;
// The largest report reply record: the check-out report's.
inline constexpr size_t kMaxReplyRecordSize = 1420;
// A memory block record: a 32-bit address and the data bytes stored there.
inline constexpr size_t kMemoryBlockDataSize = 512;
inline constexpr size_t kMemoryBlockRecordSize = 4 + kMemoryBlockDataSize;

}  // namespace scalelink
