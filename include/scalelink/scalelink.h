/*
 * scalelink: exchange master data and sales reports with label-printing
 * scales over TCP/IP.
 *
 * Conventions shared by every export:
 *   - The caller owns every buffer and passes its size; the library writes at
 *     most that many bytes and keeps no pointer to it after the call.
 *   - Texts are zero-terminated byte strings in the system's ANSI code page
 *     (on POSIX: the character set of the locale named by LC_ALL, LC_CTYPE or
 *     LANG when the library loads; the C locale counts as UTF-8).
 *   - Results: a size, length, count or handle on success; 0 or -1 on failure
 *     as each export states; -2 when the scale marks its reply as an error;
 *     -100 when no reply arrives within the receive time-out, a request
 *     cannot be sent within the send time-out (the connection is then
 *     closed), the connection is lost, or a running command finds its line
 *     deactivated. Every time-out is 5 seconds unless Set_Timeouts changes it.
 *   - A line handle may be shared between threads: a line runs one exchange
 *     (request and reply) at a time, so concurrent callers take turns and
 *     each gets the reply to its own request. Set_Active(line, false),
 *     close_line and kill_line do not wait their turn: they end the exchange
 *     in progress at once.
 *   - Every export except ReplaceString and Get_Ticket_String catches every
 *     failure raised inside it and returns its failure result.
 *   - An absent (null) text, buffer or delimiter given to a converter gives -1
 *     and nothing is written.
 *
 * This header compiles as C and as C++.
 */
#ifndef SCALELINK_SCALELINK_H
#define SCALELINK_SCALELINK_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Calling convention of the exports: stdcall on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define SCALELINK_CALL __stdcall
#define SCALELINK_CDECL __cdecl
#else
#define SCALELINK_CALL
#define SCALELINK_CDECL
#endif

/* Export visibility. The Windows build names its exports in a .def file. */
#if defined(_WIN32)
#define SCALELINK_API
#elif defined(__GNUC__)
#define SCALELINK_API __attribute__((visibility("default")))
#else
#define SCALELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Command header: 8 bytes, packed, little-endian. Bits 0-3 of wCtrl are the
 * operation code (0 WRITE, 1 DELETE, 2 READ, 3 READ GE, 4 READ LE, 5 READ G,
 * 6 READ L, 7 READ ALL, 8 DELETE ALL). */
#pragma pack(push, 1)
typedef struct CMDHEADER {
    uint8_t byLead;
    uint16_t wType;
    uint16_t wCtrl;
    uint16_t wParam;
    uint8_t byParam;
} CMDHEADER;
#pragma pack(pop)

typedef char scalelink_cmdheader_is_8_bytes[(sizeof(CMDHEADER) == 8) ? 1 : -1];

/* Result codes shared by the command processors. */
#define SCALELINK_OK 0
#define SCALELINK_FAILED (-1)
#define SCALELINK_SCALE_ERROR (-2)
#define SCALELINK_NO_REPLY (-100)

/* Progress and record callback, C calling convention. The text is valid only
 * during the call. Progress: (line, "1", 1) after each exchange, or (line,
 * message, 0) when a connection fails. Record: (line, reply text, result or
 * text length). */
typedef void(SCALELINK_CDECL *SCALELINK_CALLBACK)(int line, const char *text, int value);

/* ---- Master-data converters ------------------------------------------------
 * StrToBinX(text, textLen, bin, binLen, delimiter): reads at most textLen
 * bytes of text (up to its zero byte), builds one record; returns the record
 * size, or -1 (binLen below the record size zeroes the first binLen bytes).
 * BinToStrX(bin, binLen, text, textLen, delimiter, flag): prints one record as
 * a line ending in "\r\n"; returns the text length without its zero byte, or
 * -1 (a record shorter than its size, or a text that does not fit with its
 * terminator, zeroes the first textLen bytes). The flag is not used. */
#define SCALELINK_MASTER_PAIR(Name)                                                            \
    SCALELINK_API int SCALELINK_CALL StrToBin##Name(const char *text, uint32_t textLen,        \
                                                    unsigned char *bin, uint32_t binLen,       \
                                                    const char *delimiter);                    \
    SCALELINK_API int SCALELINK_CALL BinToStr##Name(const unsigned char *bin, uint32_t binLen, \
                                                    char *text, uint32_t textLen,              \
                                                    const char *delimiter, int flag);

SCALELINK_MASTER_PAIR(Adv)       /* advertisement, 124 bytes */
SCALELINK_MASTER_PAIR(BRAM)      /* memory block, 516 bytes; BinToStrBRAM writes 512 raw bytes */
SCALELINK_MASTER_PAIR(Discount)  /* discount, 88 bytes */
SCALELINK_MASTER_PAIR(Dte)       /* date text, 64 bytes */
SCALELINK_MASTER_PAIR(Ean)       /* barcode, 43 bytes */
SCALELINK_MASTER_PAIR(Ext)       /* extra text, 404 bytes */
SCALELINK_MASTER_PAIR(Gnl)       /* general record ("Default Label"), 32 bytes */
SCALELINK_MASTER_PAIR(Group)     /* group, 52 bytes */
SCALELINK_MASTER_PAIR(HeadFoot)  /* head and foot, 406 bytes */
SCALELINK_MASTER_PAIR(KeyConfig) /* keyboard config, 265 bytes */
SCALELINK_MASTER_PAIR(LblFmt)    /* label format ("PLU Label"), 20 bytes */
SCALELINK_MASTER_PAIR(Msg)       /* run message, 200 bytes */
SCALELINK_MASTER_PAIR(Plu)       /* PLU, 424 bytes */
SCALELINK_MASTER_PAIR(Psk)       /* preset key, 12 bytes */
SCALELINK_MASTER_PAIR(SpecOff)   /* special offer price, 24 bytes */
SCALELINK_MASTER_PAIR(Store)     /* store name, 408 bytes */
SCALELINK_MASTER_PAIR(Tare)      /* tare, 8 bytes */
SCALELINK_MASTER_PAIR(Vat)       /* tax rate, 4 bytes; its line ends in "\n" */
SCALELINK_MASTER_PAIR(Vendor)    /* vendor, 42 bytes */

/* ---- Second scale family stubs: touch nothing and return 0. ---------------- */
#define SCALELINK_ZEMA_PAIR(Name)                                                                    \
    SCALELINK_API int SCALELINK_CALL StrToBin##Name##_ZEMA(const char *text, uint32_t textLen,       \
                                                           unsigned char *bin, uint32_t binLen,      \
                                                           const char *delimiter);                   \
    SCALELINK_API int SCALELINK_CALL BinToStr##Name##_ZEMA(const unsigned char *bin, uint32_t binLen, \
                                                           char *text, uint32_t textLen,             \
                                                           const char *delimiter);

SCALELINK_ZEMA_PAIR(Adv)
SCALELINK_ZEMA_PAIR(Dte)
SCALELINK_ZEMA_PAIR(Ean)
SCALELINK_ZEMA_PAIR(Ext)
SCALELINK_ZEMA_PAIR(Gnl)
SCALELINK_ZEMA_PAIR(Msg)
SCALELINK_ZEMA_PAIR(Plu)
SCALELINK_ZEMA_PAIR(Psk)
SCALELINK_ZEMA_PAIR(Tare)

/* ---- Report converters -----------------------------------------------------
 * StrToBin builds a report request (1 to 14 bytes) from a text whose fields 1
 * to 3 are the report selector, report index and record number. BinToStr
 * prints a report reply (168 to 1420 bytes, read at its type's reply size) as
 * any number of lines headed by the report prefix of the line whose handle is
 * the flag; returns the text length (0 for no line) or -1. */
SCALELINK_MASTER_PAIR(PluSale_Report282)
SCALELINK_MASTER_PAIR(PluTotal_Report283)
SCALELINK_MASTER_PAIR(Discount_Report284)
SCALELINK_MASTER_PAIR(Department_Report285)
SCALELINK_MASTER_PAIR(Depart_Time_Report286)
SCALELINK_MASTER_PAIR(Time_Report287)
SCALELINK_MASTER_PAIR(CheckOut_Report288)
SCALELINK_MASTER_PAIR(Cancel_Report290)
SCALELINK_MASTER_PAIR(Vendor_Report291)
SCALELINK_MASTER_PAIR(Day_Time_Report293)
SCALELINK_MASTER_PAIR(Month_Time_Report294)
SCALELINK_MASTER_PAIR(Year_Time_Report295)

#undef SCALELINK_MASTER_PAIR
#undef SCALELINK_ZEMA_PAIR

/* ---- Command text ----------------------------------------------------------
 * StrToBinCmd: "TYPE NAME<d>OPERATION NAME" (names in any letter case) to a
 * header; 8, or -1 (headerLen below 8 zeroes the first headerLen bytes).
 * StrToBinCmd_ZEMA: five numbers (byLead, wType, wCtrl, wParam, byParam).
 * BinToStrCmd: header to "byLead<d>wType<d>wCtrl<d>wParam<d>byParam<d>";
 * headerLen must be exactly 8; returns the text length, or -1. */
SCALELINK_API int SCALELINK_CALL StrToBinCmd(const char *text, uint32_t textLen, CMDHEADER *header,
                                             uint32_t headerLen, const char *delimiter);
SCALELINK_API int SCALELINK_CALL StrToBinCmd_ZEMA(const char *text, uint32_t textLen, CMDHEADER *header,
                                                  uint32_t headerLen, const char *delimiter);
SCALELINK_API int SCALELINK_CALL BinToStrCmd(const unsigned char *header, uint32_t headerLen, char *text,
                                             uint32_t textLen, const char *delimiter);

/* ---- Command processors ----------------------------------------------------
 * ProcBinStream: one request-reply exchange. Returns the length of the reply
 * text written to textOut (0 when textOut is null or the reply has no text,
 * as for an acknowledged write); -1 on a failed build, unknown type, unknown
 * line, failed connection, a request not sent in full (the line is then
 * closed) or a reply that fails its checks; -2 on the scale's error marker;
 * -100 when no reply arrived (both outputs are then zeroed). */
SCALELINK_API int SCALELINK_CALL ProcBinStream(const CMDHEADER *command, const unsigned char *data, int dataLen,
                                               int recordCount, unsigned char *binOut, int binOutLen,
                                               char *textOut, int textOutLen, int line, const char *delimiter);
/* ProcStrStream: a text command (WRITE, READ, DELETE and READ GE over a key
 * range, DELETE ALL); returns the last exchange's result, -100 when the line
 * was deactivated during a ranged loop, -1 on failure. */
SCALELINK_API int SCALELINK_CALL ProcStrStream(const CMDHEADER *command, const char *text, int textLen,
                                               unsigned char *binOut, int binOutLen, char *textOut,
                                               int textOutLen, int line, int reserved,
                                               const char *recordSeparator, const char *fieldDelimiter);
/* ProcStrStream_BRAM: memory blocks of 512 bytes from 0x400000 until an
 * exchange returns 0 or less; returns that exchange's result. */
SCALELINK_API int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER *command, const char *text, int textLen,
                                                    unsigned char *binOut, int binOutLen, char *textOut,
                                                    int textOutLen, int line, int reserved,
                                                    const char *recordSeparator, const char *fieldDelimiter);
/* ProcStrStream_Report: reads a sales report by name over its report indexes
 * and record numbers; returns the last exchange's result, -100 when the line
 * was deactivated, 0 for an unknown name or an operation other than READ and
 * READ GE, 1 when no exchange was due, -1 on failure. */
SCALELINK_API int SCALELINK_CALL ProcStrStream_Report(const CMDHEADER *command, const char *reportName,
                                                      const char *text, int textLen, unsigned char *binOut,
                                                      int binOutLen, char *textOut, int textOutLen, int line,
                                                      int reserved, const char *recordSeparator,
                                                      const char *fieldDelimiter);

/* ---- Lines -------------------------------------------------------------------
 * setup_line("network:ADDRESS:PORT" or "n:ADDRESS:PORT", ...): connects and
 * registers a line; returns its handle (the given one, or one chosen by the
 * library when handle is 0), 0 on failure. The callbacks must stay callable
 * until the line is killed. Every connection first checks that the scale
 * answers: up to three ICMP echoes of 150 ms; on a POSIX host that opens no
 * ICMP socket to the user, up to three TCP connection attempts of 150 ms
 * instead, with the same messages. */
SCALELINK_API int SCALELINK_CALL setup_line(const char *description, SCALELINK_CALLBACK progress,
                                            SCALELINK_CALLBACK record, int reserved, int handle);
/* send_data / recv_data: raw bytes; bytes moved, -1 for an unknown handle.
 * send_data gives up after the send time-out (-1); recv_data waits at most the
 * receive time-out and returns 0 on time-out or close. */
SCALELINK_API int SCALELINK_CALL send_data(int line, const unsigned char *data, int length);
SCALELINK_API int SCALELINK_CALL recv_data(int line, unsigned char *buffer, int size);
/* close_line: drops the connection (the next command reconnects); kill_line:
 * closes and destroys the line. Both true for an unknown handle. */
SCALELINK_API bool SCALELINK_CALL close_line(int line);
SCALELINK_API bool SCALELINK_CALL kill_line(int line);
/* Set_Active(line, false) stops a running ranged command on the line (it may
 * be called from another thread or a callback) and closes the connection.
 * Returns 1, or 0 for an unknown handle. */
SCALELINK_API int SCALELINK_CALL Set_Active(int line, bool active);
/* Set_Timeouts(line, receiveMs, sendMs, connectMs): the line's time-outs in
 * milliseconds, each 1 to 600000 (5000 by default): the wait for a reply, the
 * wait for room to send a request, and the wait for a TCP connection (which
 * then fails with the "failed! last error=%d" message carrying the system's
 * time-out error). Line 0 sets the defaults of the lines set up afterwards,
 * their first connection included. Returns 1; 0 when the handle names no
 * line; -1 when a value is out of range (nothing changes). Not one of the
 * original interface's 101 exports; a plain name on every platform. */
SCALELINK_API int SCALELINK_CALL Set_Timeouts(int line, int receiveMs, int sendMs, int connectMs);

/* ---- Batch files -------------------------------------------------------------
 * LoadTxtFile: a text batch file; file mode 1 skips the first line, 3 reads a
 * "D:A" first line as delete-all PLU, 4 reads a section header line. Returns 0
 * after a WRITE load, the command's result otherwise, negative on failure.
 * LoadBinFile: a packet file (file kind 6); 0 at its end, -1 when it cannot be
 * opened. ProcFile: fills the record type table, then LoadBinFile (fileMode
 * 0) or LoadTxtFile; 0 when the table cannot be filled. */
SCALELINK_API int SCALELINK_CALL LoadTxtFile(const char *fileName, int line, int scaleType, int fileMode);
SCALELINK_API int SCALELINK_CALL LoadBinFile(const char *fileName, int line, int fileKind, int reserved);
SCALELINK_API int SCALELINK_CALL ProcFile(const char *fileName, int line, int value, int fileMode);

/* ---- Utilities -----------------------------------------------------------------
 * CalcCRC16: CRC-16/XMODEM; "123456789" gives 0x31C3, length 0 gives 0. */
SCALELINK_API uint16_t SCALELINK_CALL CalcCRC16(const unsigned char *data, uint32_t length);
/* Check_Scale_type: probes the scale, stores its scale type in the line and
 * fills the record type table; returns the reply status byte (102 for the
 * usual scale), 0 when a probe was not sent in full, -1 on failure. */
SCALELINK_API int SCALELINK_CALL Check_Scale_type(int line);
/* ping: one ICMP echo of 32 bytes; true when answered in time unchanged. */
SCALELINK_API bool SCALELINK_CALL ping(const char *address, int timeoutMs);

#ifdef __cplusplus
} /* extern "C" */

#include <string>

/* ReplaceString: text with every occurrence of find replaced. An empty find
 * returns the text unchanged. C++ linkage: the result is a std::string. */
SCALELINK_API std::string SCALELINK_CALL ReplaceString(std::string text, std::string find,
                                                       std::string replacement);
/* Get_Ticket_String: the ticket line "name<d>unit<d>quantity<d>amount" of item
 * 1 to 26 of a two-layout report reply's item area, or the empty string. */
SCALELINK_API std::string SCALELINK_CALL Get_Ticket_String(const unsigned char *items, bool layoutA, int item,
                                                           const char *delimiter);
#endif

#endif /* SCALELINK_SCALELINK_H */
