// The record type table: type code to RECTYPEINFO for the record types
// that can be exchanged, derived from the catalogue (protocol/catalogue.h).
//
// The table is immutable static data. It counts as empty until the first
// FillRecordTypeTable; the fill only marks it available, so lookups and fills
// may overlap on any threads.
#pragma once

#include "protocol/codes.h"

#include <scalelink/scalelink.h>

#include <cstddef>
#include <cstdint>

namespace scalelink {

// The converter exports of a type (converter contract).
using StrToBinFn = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using BinToStrFn = int(SCALELINK_CALL*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);

// Every type packs its records with BuildPackets and reads its replies with
// ParseReply (packet.h), parameterised by its row.
struct RECTYPEINFO {
    static constexpr int32_t keyOffset = 0;  // the key leads every record
    int32_t keyWidth;          // key bytes, 0 to 4 (unsigned little-endian); 0: no key
    int32_t recordsPerPacket;  // most records one built packet carries
    int32_t keyStep;           // key advance of a ranged read, address advance of BRAM
    int32_t recordSize;        // one record (for report types: the request)
    StrToBinFn strToBin;
    BinToStrFn binToStr;
    int32_t replySize;         // largest reply record binToStr reads; recordSize for master types
    bool report;               // a report type: replies are printed from a copy of replySize bytes
};

// Marks the table available. Returns true; harmless to call again.
bool FillRecordTypeTable();

// The entry of typeCode, or nullptr before the first fill and for a code not
// in the table. The entry is static and lives as long as the library.
const RECTYPEINFO* FindRecordType(int typeCode);

// The row of typeCode whether or not the table was filled (tools and the
// simulator), or nullptr for a code not in the table.
const RECTYPEINFO* RecordTypeInfo(int typeCode);

// Entries available: 0 before the first fill, the catalogue's type count after.
size_t RecordTypeCount();

}  // namespace scalelink
