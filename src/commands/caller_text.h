// Texts that callers hand to the command processors, and the text that the
// record callback is given.
#pragma once

#include "records/converter.h"

#include <cstddef>
#include <string_view>

namespace scalelink {

// A text argument and its length: at most textLen bytes, stopping earlier at
// a zero byte. A negative length reads up to the zero byte, as the converters
// do, which take the length unsigned.
inline std::string_view TextArgument(const char* text, int textLen)
{
    if (text == nullptr) return {};
    if (textLen < 0) return std::string_view(text);
    return TextWithin(text, static_cast<size_t>(textLen));
}

// What the record callback gets after an exchange into textOut: textOut when
// the exchange wrote it (a reply text, or all zero when no reply came), else
// the empty text, since a failed exchange leaves textOut as the caller gave
// it, perhaps without a zero byte.
inline const char* CallbackText(const char* textOut, int textOutLen, int result)
{
    const bool written = result >= 0 || result == -100;
    return written && textOut != nullptr && textOutLen > 0 ? textOut : "";
}

}  // namespace scalelink
