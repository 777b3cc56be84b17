// The second scale family's converters: stubs that touch nothing and return 0.
#include <scalelink/scalelink.h>

// Pasting Name between the fixed parts gives two functions a use, so Adv yields StrToBinAdv_ZEMA
// and BinToStrAdv_ZEMA. The parameters carry no names because the bodies read none of them; the
// output buffer keeps whatever the caller had in it.
#define SCALELINK_ZEMA_STUBS(Name)                                                                    \
    int SCALELINK_CALL StrToBin##Name##_ZEMA(const char*, uint32_t, unsigned char*, uint32_t, const char*) \
    {                                                                                                 \
        return 0;                                                                                     \
    }                                                                                                 \
    int SCALELINK_CALL BinToStr##Name##_ZEMA(const unsigned char*, uint32_t, char*, uint32_t, const char*) \
    {                                                                                                 \
        return 0;                                                                                     \
    }

// No semicolon follows these uses, since each expands to two complete function definitions.
SCALELINK_ZEMA_STUBS(Adv)
SCALELINK_ZEMA_STUBS(Dte)
SCALELINK_ZEMA_STUBS(Ean)
SCALELINK_ZEMA_STUBS(Ext)
SCALELINK_ZEMA_STUBS(Gnl)
SCALELINK_ZEMA_STUBS(Msg)
SCALELINK_ZEMA_STUBS(Plu)
SCALELINK_ZEMA_STUBS(Psk)
SCALELINK_ZEMA_STUBS(Tare)
