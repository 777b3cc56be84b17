/* Loads scalelink.dll as a back-office program does: LoadLibraryA, every
 * export bound by its exported name with GetProcAddress, converters called
 * through __stdcall pointers (32-bit: the callee removes its arguments), and
 * with --port=N an exchange with the scale simulator listening on
 * 127.0.0.1:N (echo, probe, PLU write and read back, a report compared with
 * what the Linux build delivered, in FILE). Built for 32-bit and for 64-bit
 * Windows, where every export has its plain name only. Runs in the ANSI code
 * page 1252.
 *   loader_test [--require-all] [--port=N [--report-expect=FILE]]
 * Exports that are not built yet are reported and skipped; with --require-all
 * they fail the test, and so does a missing --port. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loader_exports.h"

#define EXPORT_COUNT (sizeof scalelink_exports / sizeof scalelink_exports[0])

typedef unsigned short(__stdcall *CalcCrcFn)(const unsigned char *, unsigned long);
typedef int(__stdcall *StrToBinFn)(const char *, unsigned long, unsigned char *, unsigned long, const char *);
typedef int(__stdcall *BinToStrFn)(const unsigned char *, unsigned long, char *, unsigned long, const char *, int);
typedef int(__stdcall *BinToStrStubFn)(const unsigned char *, unsigned long, char *, unsigned long, const char *);
/* The callbacks are __cdecl whatever the exports' convention. */
typedef void(__cdecl *CallbackFn)(int, const char *, int);
typedef int(__stdcall *SetupLineFn)(const char *, CallbackFn, CallbackFn, int, int);
typedef int(__stdcall *LineFn)(int);
typedef bool(__stdcall *KillLineFn)(int);
typedef bool(__stdcall *PingFn)(const char *, int);
typedef int(__stdcall *ProcReportFn)(const unsigned char *, const char *, const char *, int, unsigned char *, int,
                                     char *, int, int, int, const char *, const char *);
typedef int(__stdcall *ProcStrStreamFn)(const unsigned char *, const char *, int, unsigned char *, int, char *, int,
                                        int, int, const char *, const char *);

static int failures = 0;

/* A PLU line and the line the converters print for it. */
static const char kPluLine[] =
    "1234,2000012345678,17,12.34,3,44,5,66,77,1.25,2,1,1,Apples,Long,-0.05,8,9,7,4,5,65535,-7,-3";
static const char kPluPrinted[] =
    "1234,2000012345678,17,12.34,3,44,5,77,66,1.250,2,1,1,Apples,Long,-0.05,8,9,7,4,5,65535,-7,-3\r\n";
static const char kPluPrintedFullwidth[] =
    "1234,2000012345678,17,12.34,3,44,5,77,66,1.250,2,1,1,A?B,Long,-0.05,8,9,7,4,5,65535,-7,-3\r\n";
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

#ifdef _WIN64
/* One calling convention, and the caller owns the stack. */
#define STACK_MARK() ((void)0)
#define STACK_CHECK() ((void)0)
/* A name that the 32-bit DLL decorates: its plain name on 64-bit. */
#define NAME32(decorated, plain) plain
#else
static unsigned long stackMark;

static unsigned long StackPointer(void)
{
    unsigned long sp;
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

#define STACK_MARK() (stackMark = StackPointer())
/* The callee removed its arguments, as __stdcall asks. */
#define STACK_CHECK() CHECK(StackPointer() == stackMark)
#define NAME32(decorated, plain) decorated
#endif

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
        STACK_MARK();
        unsigned short value = crc(digits, 9);
        STACK_CHECK();
        CHECK(value == 0x31C3);
        CHECK(crc(digits, 0) == 0);
    }
    /* MinGW's @N names are not exported. */
    CHECK(Bind("CalcCRC16@8") == NULL);
    CHECK(Bind("_CalcCRC16@8") == NULL);
#ifdef _WIN64
    /* Nor are Microsoft's 32-bit C++ names. */
    CHECK(Bind("?StrToBinAdv@@YGHPBDKPAEK0@Z") == NULL);
#endif

    /* The stubs, through their decorated names: 0, and the buffer untouched. */
    StrToBinFn stub = BIND(StrToBinFn, NAME32("?StrToBinAdv_ZEMA@@YGHPBDKPAEK0@Z", "StrToBinAdv_ZEMA"));
    BinToStrStubFn stubBack = BIND(BinToStrStubFn, NAME32("?BinToStrAdv_ZEMA@@YGHPBEKPADKPBD@Z", "BinToStrAdv_ZEMA"));
    if (stub != NULL && stubBack != NULL) {
        unsigned char bin[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        char text[4] = "xyz";
        STACK_MARK();
        CHECK(stub("1,2", 3, bin, sizeof bin, ",") == 0);
        CHECK(stubBack(bin, sizeof bin, text, sizeof text, ",") == 0);
        STACK_CHECK();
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

    /* A PLU line through the record and back: the number, the code digits,
     * the text in UTF-16 and the printed line as the Linux build gives them. */
    StrToBinFn plu = BIND(StrToBinFn, "StrToBinPlu");
    BinToStrFn pluBack = BIND(BinToStrFn, "BinToStrPlu");
    if (plu != NULL && pluBack != NULL) {
        static unsigned char record[424];
        static char text[4096];
        STACK_MARK();
        int size = plu(kPluLine, sizeof kPluLine - 1, record, sizeof record, ",");
        int length = pluBack(record, sizeof record, text, sizeof text, ",", 0);
        STACK_CHECK();
        CHECK(size == 424);
        CHECK(record[0] == 0xD2 && record[1] == 0x04 && record[2] == 0 && record[3] == 0); /* 1234 */
        CHECK(memcmp(record + 4, "2000012345678", 13) == 0);
        CHECK(record[20] == 'A' && record[21] == 0 && record[22] == 'p' && record[23] == 0);
        CHECK(length == (int)strlen(kPluPrinted) && strcmp(text, kPluPrinted) == 0);

        /* The name "A<U+FF0C>B": code page 1252 has no fullwidth comma, which
         * prints as its default character, not as the delimiter. */
        static const unsigned char name[] = {'A', 0, 0x0C, 0xFF, 'B', 0, 0, 0};
        memcpy(record + 20, name, sizeof name);
        length = pluBack(record, sizeof record, text, sizeof text, ",", 0);
        CHECK(length == (int)strlen(kPluPrintedFullwidth) && strcmp(text, kPluPrintedFullwidth) == 0);
    } else {
        printf("skipped: StrToBinPlu and BinToStrPlu\n");
    }
}

/* ---- An exchange with the simulator ---------------------------------------- */

static int progressCalls = 0;
static int recordCalls = 0;
static char lastRecord[4096];
/* Every record text while a report runs, one after another. */
static char *reportTexts = NULL;
static size_t reportLength = 0;
static size_t reportCapacity = 0;

static void __cdecl OnProgress(int line, const char *text, int value)
{
    (void)line;
    (void)value;
    ++progressCalls;
    if (text != NULL && value == 0) fprintf(stderr, "progress: %s", text);
}

static void __cdecl OnRecord(int line, const char *text, int value)
{
    (void)value;
    ++recordCalls;
    CHECK(line == 7);
    if (text != NULL) {
        strncpy(lastRecord, text, sizeof lastRecord - 1);
        lastRecord[sizeof lastRecord - 1] = '\0';
        size_t n = strlen(text);
        if (reportTexts != NULL && reportLength + n <= reportCapacity) {
            memcpy(reportTexts + reportLength, text, n);
            reportLength += n;
        } else if (reportTexts != NULL) {
            reportLength = reportCapacity + 1; /* overflow: never equal */
        }
    }
}

/* The PLU totals report as the host's Linux build read it (win/tests/sim_host.cpp):
 * the same result, callback count and texts must come from the DLL. */
static void Report(int line, const char *expectPath)
{
    ProcReportFn report = BIND(
        ProcReportFn, NAME32("?ProcStrStream_Report@@YGHPBUCMDHEADER@@PBD1HPAEHPADHHH11@Z", "ProcStrStream_Report"));
    StrToBinFn cmd = BIND(StrToBinFn, "StrToBinCmd");
    FILE *file = fopen(expectPath, "rb");
    CHECK(report != NULL && cmd != NULL && file != NULL);
    if (report == NULL || cmd == NULL || file == NULL) {
        if (file != NULL) fclose(file);
        return;
    }
    int wantResult = 0, wantCalls = 0;
    unsigned long wantBytes = 0;
    CHECK(fscanf(file, "result=%d calls=%d bytes=%lu\n", &wantResult, &wantCalls, &wantBytes) == 3);
    char *want = (char *)calloc(wantBytes + 1, 1);
    CHECK(want != NULL && fread(want, 1, wantBytes, file) == wantBytes);
    fclose(file);

    reportCapacity = wantBytes + 4096;
    reportTexts = (char *)calloc(reportCapacity, 1);
    reportLength = 0;
    recordCalls = 0;
    unsigned char header[8];
    static unsigned char bin[4096];
    static char out[8192];
    CHECK(cmd("PLU Total Report,READ GE", 24, header, sizeof header, ",") == 8);
    STACK_MARK();
    int result = report(header, "PLU Total Report", "1,20,0,6", 8, bin, sizeof bin, out, sizeof out, line, 0, "\t", ",");
    STACK_CHECK();
    CHECK(result == wantResult);
    CHECK(recordCalls == wantCalls);
    CHECK(reportLength == wantBytes && want != NULL && memcmp(reportTexts, want, wantBytes) == 0);
    printf("report: %d record texts, %lu bytes, as the Linux build\n", recordCalls, (unsigned long)reportLength);
    free(reportTexts);
    reportTexts = NULL;
    free(want);
}

static int Exchange(int port, const char *reportExpect)
{
    SetupLineFn setupLine = BIND(SetupLineFn, "setup_line");
    LineFn probe = BIND(LineFn, "Check_Scale_type");
    KillLineFn killLine = BIND(KillLineFn, "kill_line");
    PingFn echo = BIND(PingFn, "ping");
    StrToBinFn cmd = BIND(StrToBinFn, "StrToBinCmd");
    ProcStrStreamFn textStream = BIND(ProcStrStreamFn, "ProcStrStream");
    if (setupLine == NULL || probe == NULL || killLine == NULL || echo == NULL || cmd == NULL ||
        textStream == NULL) {
        fprintf(stderr, "exchange: an export it needs is missing\n");
        ++failures;
        return 0;
    }
    /* The reachability test of every connection: Wine's IcmpSendEcho, whose
     * library the first echo loads. */
    CHECK(echo("127.0.0.1", 1000));
    CHECK(GetModuleHandleA("iphlpapi.dll") != NULL);

    char description[64];
    snprintf(description, sizeof description, "network:127.0.0.1:%d", port);
    STACK_MARK();
    int line = setupLine(description, OnProgress, OnRecord, 0, 7);
    STACK_CHECK();
    CHECK(line == 7);
    if (line != 7) return 0;

    CHECK(probe(line) == 102);

    static unsigned char bin[4096];
    static char out[4096];
    unsigned char header[8];
    CHECK(cmd("PLU,WRITE", 9, header, sizeof header, ",") == 8);
    CHECK(textStream(header, kPluLine, (int)strlen(kPluLine), bin, sizeof bin, out, sizeof out, line, 0, "\t", ",") ==
          0);

    CHECK(cmd("PLU,READ", 8, header, sizeof header, ",") == 8);
    recordCalls = 0;
    STACK_MARK();
    int n = textStream(header, "1234", 4, bin, sizeof bin, out, sizeof out, line, 0, "\t", ",");
    STACK_CHECK();
    CHECK(n == (int)strlen(kPluPrinted));
    CHECK(n > 0 && strncmp(out, kPluPrinted, (size_t)n) == 0);
    CHECK(bin[0] == 0xD2 && bin[1] == 0x04 && memcmp(bin + 4, "2000012345678", 13) == 0);
    CHECK(recordCalls == 1 && strcmp(lastRecord, kPluPrinted) == 0);

    /* A key the scale does not hold: its reply carries the error marker. */
    CHECK(textStream(header, "999", 3, bin, sizeof bin, out, sizeof out, line, 0, "\t", ",") == -2);

    if (reportExpect != NULL) {
        Report(line, reportExpect);
    } else {
        printf("no --report-expect: the report is skipped\n");
        ++failures;
    }

    CHECK(killLine(line));
    CHECK(killLine(line)); /* an unknown handle: true */
    printf("exchange with 127.0.0.1:%d done\n", port);
    return 1;
}

int main(int argc, char **argv)
{
    int requireAll = 0;
    int port = 0;
    const char *reportExpect = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--require-all") == 0) {
            requireAll = 1;
        } else if (strncmp(argv[i], "--port=", 7) == 0) {
            port = atoi(argv[i] + 7);
        } else if (strncmp(argv[i], "--report-expect=", 16) == 0) {
            reportExpect = argv[i] + 16;
        } else {
            fprintf(stderr, "usage: loader_test [--require-all] [--port=N [--report-expect=FILE]]\n");
            return 2;
        }
    }
    dll = LoadLibraryA("scalelink.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibraryA(\"scalelink.dll\") failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    /* Loading binds no service library: that waits for the first echo. */
    CHECK(GetModuleHandleA("iphlpapi.dll") == NULL);
    CHECK(GetACP() == 1252);
    int missing = BindAll(requireAll);
    CallConverters();
    int exchanged = 0;
    if (port > 0 && port < 65535) {
        exchanged = Exchange(port, reportExpect);
    } else {
        printf("no --port: the exchange with the simulator is skipped\n");
        if (requireAll) ++failures;
    }
    CHECK(FreeLibrary(dll));
    printf("%d failed, %d exported functions not built yet, exchange %s\n", failures, missing,
           exchanged ? "done" : "not run");
    return failures == 0 ? 0 : 1;
}
