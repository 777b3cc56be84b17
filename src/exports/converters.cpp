// The record converter exports: one pair per row of the generated list of
// the record types (master data, the memory block, the reports) and the
// second scale family's stubs. Each runs its type's converters, the ones its
// row of the record type table holds, inside the export frame.
#include "exports/export_frame.h"
#include "protocol/record_types.h"

#include <scalelink/scalelink.h>

using namespace scalelink;

namespace {

// The record type table's row of type Code, looked up on the first call;
// null for a code the catalogue does not have.
template <int Code>
const RECTYPEINFO* Row()
{
    static const RECTYPEINFO* const row = RecordTypeInfo(Code);
    return row;
}

}  // namespace

#define SCALELINK_CONVERTER_PAIR(Name, code)                                                                   \
    int SCALELINK_CALL StrToBin##Name(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, \
                                      const char* delimiter)                                                   \
    {                                                                                                          \
        const RECTYPEINFO* row = Row<code>();                                                                  \
        if (row == nullptr) return -1;                                                                         \
        return Guarded(-1, [&] { return row->strToBin(text, textLen, bin, binLen, delimiter); });              \
    }                                                                                                          \
    int SCALELINK_CALL BinToStr##Name(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,  \
                                      const char* delimiter, int flag)                                         \
    {                                                                                                          \
        const RECTYPEINFO* row = Row<code>();                                                                  \
        if (row == nullptr) return -1;                                                                         \
        return Guarded(-1, [&] { return row->binToStr(bin, binLen, text, textLen, delimiter, flag); });        \
    }

// The second scale family's converters: stubs that touch nothing and return 0.
#define SCALELINK_ZEMA_STUBS(Name)                                                                         \
    int SCALELINK_CALL StrToBin##Name##_ZEMA(const char*, uint32_t, unsigned char*, uint32_t, const char*) \
    {                                                                                                      \
        return 0;                                                                                          \
    }                                                                                                      \
    int SCALELINK_CALL BinToStr##Name##_ZEMA(const unsigned char*, uint32_t, char*, uint32_t, const char*) \
    {                                                                                                      \
        return 0;                                                                                          \
    }

#define SCALELINK_TYPE(Name, code, kind, keyWidth, name) SCALELINK_CONVERTER_PAIR(Name, code)
#define SCALELINK_STUB(Name, code, name) SCALELINK_ZEMA_STUBS(Name)
#include <scalelink/scalelink_types.inc>
