// Command header converters: "TYPE NAME<d>OPERATION NAME" or five numbers to
// a CMDHEADER, and a CMDHEADER to numbers. They follow the converter contract
// (records/converter.h): at most textLen bytes of text are read, up to a zero
// byte; a null text, header or delimiter gives -1.
#pragma once

#include <scalelink/scalelink.h>

#include <cstdint>
#include <string_view>

namespace scalelink {

// StrToBinCmd: names in any letter case; 8, or -1 (headerLen below 8 zeroes
// the first headerLen bytes).
int CommandFromNames(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                     const char* delimiter);
// The same for a text the library holds.
int CommandFromNames(std::string_view text, CMDHEADER& header, const char* delimiter);

// StrToBinCmd_ZEMA: byLead, wType, wCtrl (its low byte), wParam, byParam.
int CommandFromNumbers(const char* text, uint32_t textLen, CMDHEADER* header, uint32_t headerLen,
                       const char* delimiter);

// BinToStrCmd: "byLead<d>wType<d>wCtrl<d>wParam<d>byParam<d>"; headerLen must
// be 8. The text length, or -1.
int CommandToNumbers(const unsigned char* header, uint32_t headerLen, char* text, uint32_t textLen,
                     const char* delimiter);

}  // namespace scalelink
