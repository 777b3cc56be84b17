/* Loads scalelink.dll as a back-office program does: LoadLibraryA, every
 * export bound by its exported name with GetProcAddress, converters called
 * through __stdcall pointers. Exports that are not built yet are reported and
 * skipped (with --require-all they fail the test). */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "loader_exports.h"

#define EXPORT_COUNT (sizeof scalelink_exports / sizeof scalelink_exports[0])

typedef unsigned short(__stdcall *CalcCrcFn)(const unsigned char *, unsigned long);
typedef int(__stdcall *StrToBinFn)(const char *, unsigned long, unsigned char *, unsigned long, const char *);
typedef int(__stdcall *BinToStrFn)(const unsigned char *, unsigned long, char *, unsigned long, const char *, int);
typedef int(__stdcall *BinToStrStubFn)(const unsigned char *, unsigned long, char *, unsigned long, const char *);

static int failures = 0;
static HMODULE dll;

#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            fprintf(stderr, "loader_test.c:%d: failed: %s\n", __LINE__, #cond); \
            ++failures;                                                         \
        }                                                                       \
    } while (0)

static FARPROC Bind(const char *name) { return GetProcAddress(dll, name); }

/* A bound export as its own pointer type; void (*)(void) is the generic
 * function pointer that the conversion passes through. */
#define BIND(type, name) ((type)(void (*)(void))Bind(name))

static unsigned long StackPointer(void)
{
    unsigned long sp;
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

/* Every name of a function reaches the same address, or none does (not built
 * yet). Returns the number of functions not built. */
static int BindAll(int requireAll)
{
    int missing = 0;
    size_t bound = 0;
    for (size_t i = 0; i < EXPORT_COUNT; ++i) {
        const char *function = scalelink_exports[i].function;
        size_t first = i;
        while (first > 0 && strcmp(scalelink_exports[first - 1].function, function) == 0) --first;
        if (first != i) continue; /* names of one function are listed together */
        FARPROC address = Bind(scalelink_exports[i].name);
        int present = 0, absent = 0;
        for (size_t j = i; j < EXPORT_COUNT && strcmp(scalelink_exports[j].function, function) == 0; ++j) {
            FARPROC p = Bind(scalelink_exports[j].name);
            if (p == NULL) {
                ++absent;
            } else {
                ++present;
                ++bound;
                if (address != NULL && p != address) {
                    fprintf(stderr, "%s reaches another function than %s\n", scalelink_exports[j].name,
                            scalelink_exports[i].name);
                    ++failures;
                }
            }
        }
        if (present > 0 && absent > 0) {
            fprintf(stderr, "%s is exported under some of its names only\n", function);
            ++failures;
        } else if (present == 0) {
            printf("not built yet: %s\n", function);
            ++missing;
            if (requireAll) ++failures;
        }
    }
    printf("bound %u of %u export names\n", (unsigned)bound, (unsigned)EXPORT_COUNT);
    return missing;
}

static void CallConverters(void)
{
    static const unsigned char digits[] = "123456789";

    CalcCrcFn crc = BIND(CalcCrcFn, "CalcCRC16");
    if (crc != NULL) {
        unsigned long before = StackPointer();
        unsigned short value = crc(digits, 9);
        unsigned long after = StackPointer();
        CHECK(value == 0x31C3);
        CHECK(crc(digits, 0) == 0);
        CHECK(before == after); /* the callee removed its arguments */
    }
    /* MinGW's @N names are not exported. */
    CHECK(Bind("CalcCRC16@8") == NULL);
    CHECK(Bind("_CalcCRC16@8") == NULL);

    /* The stubs, through their decorated names: 0, and the buffer untouched. */
    StrToBinFn stub = BIND(StrToBinFn, "?StrToBinAdv_ZEMA@@YGHPBDKPAEK0@Z");
    BinToStrStubFn stubBack = BIND(BinToStrStubFn, "?BinToStrAdv_ZEMA@@YGHPBEKPADKPBD@Z");
    if (stub != NULL && stubBack != NULL) {
        unsigned char bin[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        char text[4] = "xyz";
        unsigned long before = StackPointer();
        CHECK(stub("1,2", 3, bin, sizeof bin, ",") == 0);
        CHECK(stubBack(bin, sizeof bin, text, sizeof text, ",") == 0);
        unsigned long after = StackPointer();
        CHECK(before == after);
        CHECK(bin[0] == 0xEE && bin[3] == 0xEE);
        CHECK(strcmp(text, "xyz") == 0);
    }

    StrToBinFn cmd = BIND(StrToBinFn, "StrToBinCmd");
    if (cmd != NULL) {
        static const unsigned char want[8] = {0x00, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
        unsigned char header[8] = {0};
        CHECK(cmd("PLU,WRITE", 9, header, sizeof header, ",") == 8);
        CHECK(memcmp(header, want, 8) == 0);
    } else {
        printf("skipped: StrToBinCmd\n");
    }

    /* A PLU line through the record and back: the text printed converts to
     * the same record. */
    StrToBinFn plu = BIND(StrToBinFn, "StrToBinPlu");
    BinToStrFn pluBack = BIND(BinToStrFn, "BinToStrPlu");
    if (plu != NULL && pluBack != NULL) {
        static const char line[] = "1,Apples,2,1234,1,5";
        static unsigned char record[424], again[424];
        static char text[4096];
        int size = plu(line, sizeof line - 1, record, sizeof record, ",");
        CHECK(size == 424);
        int length = pluBack(record, sizeof record, text, sizeof text, ",", 0);
        CHECK(length > 2 && text[length - 2] == '\r' && text[length - 1] == '\n');
        if (length > 2) {
            CHECK(plu(text, (unsigned long)length - 2, again, sizeof again, ",") == 424);
            CHECK(memcmp(record, again, sizeof record) == 0);
        }
    } else {
        printf("skipped: StrToBinPlu and BinToStrPlu\n");
    }
}

int main(int argc, char **argv)
{
    int requireAll = argc > 1 && strcmp(argv[1], "--require-all") == 0;
    dll = LoadLibraryA("scalelink.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibraryA(\"scalelink.dll\") failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    int missing = BindAll(requireAll);
    CallConverters();
    CHECK(FreeLibrary(dll));
    printf("%d failed, %d exported functions not built yet\n", failures, missing);
    return failures == 0 ? 0 : 1;
}
