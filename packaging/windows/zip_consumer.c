/* A program built from the unpacked Windows zip alone, as its README says: the
 * header from include/, linked with MinGW against lib/libscalelink.dll.a, run
 * beside the zip's bin/scalelink.dll. It calls exports through the import
 * library, then binds one by its plain name and (32-bit) by its decorated
 * name with GetProcAddress, as a legacy caller does. Prints one line per
 * failed check and exits with their number. */
#include <scalelink/scalelink.h>

#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int(SCALELINK_CALL *TextToRecord)(const char *text, uint32_t textLen, unsigned char *bin, uint32_t binLen,
                                          const char *delimiter);

static int fails;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("failed: %s\n", what);
        ++fails;
    }
}

int main(void)
{
    static const char barcode[] = "12,EAN13,2000000000000,1,2,3,-4,5,6";
    unsigned char linked[64], bound[64];
    CMDHEADER header;
    HMODULE dll;
    TextToRecord plain;

    check(CalcCRC16((const unsigned char *)"123456789", 9) == 0x31C3, "CalcCRC16");
    check(StrToBinCmd("PLU,WRITE", 9, &header, sizeof header, ",") == 8 && header.wType == 207, "StrToBinCmd");
    check(StrToBinEan(barcode, sizeof barcode - 1, linked, sizeof linked, ",") == 43, "StrToBinEan linked");

    dll = GetModuleHandleA("scalelink.dll");
    check(dll != NULL, "scalelink.dll loaded");
    plain = (TextToRecord)(void (*)(void))GetProcAddress(dll, "StrToBinEan");
    check(plain != NULL, "GetProcAddress StrToBinEan");
    if (plain != NULL) {
        check(plain(barcode, sizeof barcode - 1, bound, sizeof bound, ",") == 43 && memcmp(linked, bound, 43) == 0,
              "StrToBinEan by name");
    }
#ifndef _WIN64
    check((void (*)(void))GetProcAddress(dll, "?StrToBinEan@@YGHPBDKPAEK0@Z") == (void (*)(void))plain,
          "the decorated name binds the same function");
#endif
    printf("zip consumer: %d failed\n", fails);
    return fails;
}
