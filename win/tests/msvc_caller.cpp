// A caller of scalelink.dll built for Microsoft's ABI without its headers or
// runtime: it declares what it calls. The plain names bind through the C
// declarations; on 32-bit Windows the decorated names through C++ ones with
// the types the scales' own header used, so the compiler's name must be the
// one the DLL exports. The entry point returns 0 when every call gave the
// known answer, else the number of the first that did not.
extern "C" {
__declspec(dllimport) unsigned short __stdcall CalcCRC16(const unsigned char* data, unsigned int length);
__declspec(dllimport) int __stdcall StrToBinCmd(const char* text, unsigned int textLen, unsigned char* header,
                                                unsigned int headerLen, const char* delimiter);
__declspec(dllimport) int __stdcall StrToBinEan(const char* text, unsigned int textLen, unsigned char* bin,
                                                unsigned int binLen, const char* delimiter);
}
#ifndef _WIN64
__declspec(dllimport) int __stdcall StrToBinEan(const char* text, unsigned long textLen, unsigned char* bin,
                                                unsigned long binLen, const char* delimiter);
__declspec(dllimport) int __stdcall BinToStrEan(const unsigned char* bin, unsigned long binLen, char* text,
                                                unsigned long textLen, const char* delimiter, int flag);
#else
extern "C" __declspec(dllimport) int __stdcall BinToStrEan(const unsigned char* bin, unsigned int binLen, char* text,
                                                           unsigned int textLen, const char* delimiter, int flag);
#endif

namespace {

bool Same(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

int Length(const char* s)
{
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

const char kBarcode[] = "12,EAN13,2000000000000,1,2,3,-4,5,6";
const char kBarcodePrinted[] = "12,EAN13,2000000000000,1,2,3,-4,5,6\r\n";
unsigned char record[64];
char text[128];

}  // namespace

extern "C" unsigned long __stdcall start(void*)
{
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    if (CalcCRC16(digits, 9) != 0x31C3) return 1;

    unsigned char header[8] = {};
    const unsigned char write[8] = {0x00, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    if (StrToBinCmd("PLU,WRITE", 9, header, sizeof header, ",") != 8) return 2;
    if (!Same(reinterpret_cast<const char*>(header), reinterpret_cast<const char*>(write), 8)) return 3;

    // The plain name, then (32-bit) the decorated one; both reach one function.
    const unsigned int length = static_cast<unsigned int>(Length(kBarcode));
    if (StrToBinEan(kBarcode, length, record, static_cast<unsigned int>(sizeof record), ",") != 43) return 4;
#ifndef _WIN64
    record[0] = 0;
    const unsigned long size = sizeof record;
    if (StrToBinEan(kBarcode, static_cast<unsigned long>(length), record, size, ",") != 43) return 5;
#endif
    const int n = BinToStrEan(record, 43, text, sizeof text, ",", 0);
    if (n != Length(kBarcodePrinted) || !Same(text, kBarcodePrinted, n)) return 6;
    return 0;
}
