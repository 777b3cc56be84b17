// The command header converters: StrToBinCmd, StrToBinCmd_ZEMA, BinToStrCmd.
#include "commands/command_text.h"
#include "exports/export_frame.h"

using namespace scalelink;

// These calls convert between text and the 8-byte command header, passing pointers and lengths on
// unchanged because the converters behind them do the null and size checks. A header built from
// names has lead 0 and both parameters 1, so numbers are needed for other values.
int SCALELINK_CALL StrToBinCmd(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] { return CommandFromNames(text, textLen, header, headerLen, delimiter); });
}

// A control number of 258 is stored as 2, since only its low 8 bits are kept.
int SCALELINK_CALL StrToBinCmd_ZEMA(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                                    const char* delimiter)
{
    return Guarded(-1, [&] { return CommandFromNumbers(text, textLen, header, headerLen, delimiter); });
}

int SCALELINK_CALL BinToStrCmd(const unsigned char* header, uint32_t headerLen, char* text, uint32_t textLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] { return CommandToNumbers(header, headerLen, text, textLen, delimiter); });
}
