// The memory block record (type 802): a 32-bit address and the 512 bytes of
// scale memory stored there.
#include "exports/export_frame.h"
#include "protocol/codes.h"
#include "records/converter.h"

using namespace scalelink;

// Only the leading number of field 0, the address, is read; the data bytes
// stay zero.
int SCALELINK_CALL StrToBinBRAM(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinFrame<kMemoryBlockRecordSize>(text, textLen, bin, binLen, delimiter,
                                                     [](const CTokenList& f, unsigned char* r, std::string_view) {
                                                         StoreU32(r, static_cast<uint32_t>(ParseInteger(f.Field(0))));
                                                     });
    });
}

// The 512 data bytes as they are: raw memory, no delimiter, no line end and
// no terminating zero byte.
int SCALELINK_CALL BinToStrBRAM(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                const char* /*delimiter*/, int /*flag*/)
{
    return Guarded(-1, [&] {
        if (bin == nullptr || text == nullptr) return -1;
        if (binLen < kMemoryBlockRecordSize || textLen < kMemoryBlockDataSize) {
            std::memset(text, 0, textLen);
            return -1;
        }
        std::memcpy(text, bin + 4, kMemoryBlockDataSize);
        return static_cast<int>(kMemoryBlockDataSize);
    });
}

