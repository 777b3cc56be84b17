/**
 * \file scalelink.h
 * \brief scalelink: exchange master data and sales reports with label-printing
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
 *     deactivated or killed. Every time-out is 5 seconds unless Set_Timeouts
 *     changes it.
 *   - Threads: every export may be called from any thread, and a line handle
 *     may be shared between threads. A line runs one exchange (request and
 *     reply) at a time, so concurrent callers take turns and each gets the
 *     reply to its own request; a command of many exchanges (a ranged read or
 *     delete, a batch file) takes a turn per exchange, so two such commands on
 *     one line interleave. Set_Active(line, false), close_line and kill_line
 *     do not wait their turn: they end the exchange in progress at once.
 *   - Every export except ReplaceString and Get_Ticket_String catches every
 *     failure raised inside it and returns its failure result.
 *   - An absent (null) text, buffer or delimiter given to a converter gives -1
 *     and nothing is written.
 *   - Converters need no line and may be called at any time, from any thread.
 *
 * This header compiles as C and as C++. docs/api.md groups the exports by
 * task; docs/records.md lists every record type's fields.
 */
#ifndef SCALELINK_SCALELINK_H
#define SCALELINK_SCALELINK_H

#include <stdint.h>
#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Calling convention of the exports: stdcall on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define SCALELINK_CALL __stdcall
#define SCALELINK_CDECL __cdecl
#else
/** Calling convention of the exports: stdcall on 32-bit Windows, the
 * platform's C convention elsewhere. */
#define SCALELINK_CALL
/** Calling convention of the callbacks: C on every platform. */
#define SCALELINK_CDECL
#endif

/* Export visibility. The Windows build names its exports in a .def file. */
#if defined(_WIN32)
#define SCALELINK_API
#elif defined(__GNUC__)
#define SCALELINK_API __attribute__((visibility("default")))
#else
/** Marks an export: default visibility with GCC and Clang; the Windows build
 * names its exports in a .def file. */
#define SCALELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Command header: 8 bytes, packed, little-endian. Bits 0-3 of wCtrl are the
 * operation code (0 WRITE, 1 DELETE, 2 READ, 3 READ GE, 4 READ LE, 5 READ G,
 * 6 READ L, 7 READ ALL, 8 DELETE ALL). StrToBinCmd fills one from names. */
#pragma pack(push, 1)
typedef struct CMDHEADER {
    uint8_t byLead;   /**< 0 from StrToBinCmd */
    uint16_t wType;   /**< record type code, e.g. 207 PLU */
    uint16_t wCtrl;   /**< operation code in bits 0-3; packets put the line's scale type in bits 4-15 */
    uint16_t wParam;  /**< 1 from StrToBinCmd */
    uint8_t byParam;  /**< 1 from StrToBinCmd */
} CMDHEADER;
#pragma pack(pop)

/** Fails to compile unless CMDHEADER is exactly 8 bytes. */
typedef char scalelink_cmdheader_is_8_bytes[(sizeof(CMDHEADER) == 8) ? 1 : -1];

/* Result codes shared by the command processors. */
/** Success of a command that returns no text. */
#define SCALELINK_OK 0
/** Failure: a buffer too small, an unknown handle or type, no connection, a
 * reply that fails its checks, exhausted memory. */
#define SCALELINK_FAILED (-1)
/** The scale answered with its error marker (for a ranged read: no record at
 * or after the key asked). */
#define SCALELINK_SCALE_ERROR (-2)
/** No reply within 5 seconds, the connection was lost, or a running command
 * found its line deactivated by Set_Active or killed. */
#define SCALELINK_NO_REPLY (-100)

/** Progress and record callback, C calling convention. The text is valid only
 * during the call. Progress: (line, "1", 1) after each exchange, or (line,
 * message, 0) when a connection fails. Record: (line, reply text, result or
 * text length). */
typedef void(SCALELINK_CDECL *SCALELINK_CALLBACK)(int line, const char *text, int value);

/* ---- Record converters -----------------------------------------------------
 * One pair per record type: the master-data types, the memory block and the
 * reports, each declared from its row of scalelink_types.inc, the list
 * generated from the library's catalogue of record types (docs/records.md). */
/** Declares the converter pair of one record type.
 * StrToBinX(text, textLen, bin, binLen, delimiter): reads at most textLen
 * bytes of text (up to its zero byte), builds one record; returns the record
 * size, or -1 (binLen below the record size zeroes the first binLen bytes).
 * BinToStrX(bin, binLen, text, textLen, delimiter, flag): prints one record as
 * text; returns the text length without its zero byte, or -1 (a text that
 * does not fit with its terminator zeroes the first textLen bytes).
 * \param Name the type's short name, as in StrToBinPlu */
#define SCALELINK_MASTER_PAIR(Name)                                                            \
    SCALELINK_API int SCALELINK_CALL StrToBin##Name(const char *text, uint32_t textLen,        \
                                                    unsigned char *bin, uint32_t binLen,       \
                                                    const char *delimiter);                    \
    SCALELINK_API int SCALELINK_CALL BinToStr##Name(const unsigned char *bin, uint32_t binLen, \
                                                    char *text, uint32_t textLen,              \
                                                    const char *delimiter, int flag);
/** Declares the memory block's converter pair, alike in form.
 * \param Name the type's short name, BRAM */
#define SCALELINK_MEMORY_PAIR(Name) SCALELINK_MASTER_PAIR(Name)
/** Declares the converter pair of one report type, alike in form.
 * \param Name the type's short name, as in StrToBinPluSale_Report282 */
#define SCALELINK_REPORT_PAIR(Name) SCALELINK_MASTER_PAIR(Name)
/** Declares the two stubs of one type of the second scale family: they touch
 * nothing and return 0.
 * \param Name the type's short name, as in StrToBinPlu_ZEMA */
#define SCALELINK_ZEMA_PAIR(Name)                                                                    \
    SCALELINK_API int SCALELINK_CALL StrToBin##Name##_ZEMA(const char *text, uint32_t textLen,       \
                                                           unsigned char *bin, uint32_t binLen,      \
                                                           const char *delimiter);                   \
    SCALELINK_API int SCALELINK_CALL BinToStr##Name##_ZEMA(const unsigned char *bin, uint32_t binLen, \
                                                           char *text, uint32_t textLen,             \
                                                           const char *delimiter);
/** A row of scalelink_types.inc: the converter pair of one record type.
 * \param Name the type's short name
 * \param code the record type code
 * \param kind MASTER, MEMORY or REPORT
 * \param keyWidth bytes of the key at the start of a record; 0: none
 * \param name the type's name as the command vocabulary spells it */
#define SCALELINK_TYPE(Name, code, kind, keyWidth, name) SCALELINK_##kind##_PAIR(Name)
/** A row of scalelink_types.inc: the second scale family's stub pair of a type.
 * \param Name the type's short name
 * \param code the record type code
 * \param name the type's name as the command vocabulary spells it */
#define SCALELINK_STUB(Name, code, name) SCALELINK_ZEMA_PAIR(Name)
#include "scalelink_types.inc"

/* ---- Master-data converters ------------------------------------------------
 * PLU's pair is documented here in full; the pairs of the other master-data
 * types, documented with their rows in scalelink_types.inc, copy its details.
 * So do the stubs and the reports from the PLU stubs and the Plu Sale Report
 * below. */
/** \strtobin{Plu}
 * \brief PLU (type 207): one text line to its 424-byte record.
 *
 * Every master-data StrToBin converter works alike. It reads at most textLen
 * bytes of text, up to its zero byte, as fields joined by the delimiter
 * (matched as a whole; there is no quoting, so a text field cannot hold the
 * delimiter; line breaks inside texts are written "<br>"). Fields left out
 * store 0 or an empty text, surplus fields are ignored, and a number parses
 * to what its leading characters give (0 when none parse): a conversion never
 * fails on what a field holds. docs/records.md lists each type's fields in
 * text order with their ranges.
 *
 * \param text the line, in the ANSI code page; it needs no line end
 * \param textLen bytes of text to read at most
 * \param bin receives the record; bytes beyond the record size are not touched
 * \param binLen size of bin in bytes
 * \param delimiter the field delimiter, zero-terminated, not empty
 * \return the record size; -1 when binLen is below the record size (the first
 * binLen bytes of bin are then zeroed), when text, bin or delimiter is null
 * (nothing written), or when memory runs out.
 */
/** \bintostr{Plu}
 * \brief PLU (type 207): its 424-byte record to one text line.
 *
 * Every master-data BinToStr converter works alike. It prints the record's
 * fields in the type's text order, the delimiter between each two, then
 * "\r\n" (the tax rate's line ends in "\n" alone); texts are decoded into
 * the ANSI code page and their line breaks written "<br>". The line reads
 * back with the type's StrToBin converter.
 *
 * \param bin the record
 * \param binLen bytes available at bin; bytes beyond the record size are ignored
 * \param text receives the line and its zero byte
 * \param textLen size of text in bytes
 * \param delimiter the field delimiter, zero-terminated, not empty
 * \param flag not used by the master-data converters; pass 0
 * \return the length of the line without its zero byte; -1 when binLen is
 * below the record size or the line with its zero byte does not fit textLen
 * (the first textLen bytes of text are then zeroed), when an argument is null,
 * or when memory runs out.
 */
/** \strtobin{BRAM}
 * \brief Memory block (type 802): a block record of 516 bytes, its address
 * from the text.
 *
 * Reads only the leading number of field 0, the block address, into bytes
 * 0-3; the 512 data bytes stay zero. ProcStrStream_BRAM builds these texts
 * itself.
 *
 * \param text the text; field 0 is the address
 * \param textLen bytes of text to read at most
 * \param bin receives the 516-byte record
 * \param binLen size of bin in bytes
 * \param delimiter the field delimiter, zero-terminated
 * \return 516; -1 when binLen is below 516 (the first binLen bytes of bin are
 * then zeroed) or an argument is null.
 */
/** \bintostr{BRAM}
 * \brief Memory block (type 802): the 512 data bytes of a block record, raw.
 *
 * Copies record bytes 4 to 515 to text as they are: no delimiter, address,
 * line end or zero byte.
 *
 * \param bin the 516-byte record
 * \param binLen bytes available at bin, 516 at least
 * \param text receives the 512 bytes
 * \param textLen size of text, 512 at least
 * \param delimiter not read
 * \param flag not read
 * \return 512; -1 when binLen is below 516 or textLen below 512 (the first
 * textLen bytes of text are then zeroed).
 */

/* ---- Second scale family stubs: touch nothing and return 0. ---------------- */
/** \stubtobin{Plu}
 * \brief Second scale family, PLU: a stub that touches nothing.
 *
 * The second scale family's converters are stubs kept for callers linked
 * against them; they read and write nothing.
 *
 * \param text not read
 * \param textLen not read
 * \param bin not written
 * \param binLen not read
 * \param delimiter not read
 * \return 0
 */
/** \stubtostr{Plu}
 * \brief Second scale family, PLU: a stub that touches nothing.
 *
 * The second scale family's converters are stubs kept for callers linked
 * against them; they read and write nothing. This one takes no flag.
 *
 * \param bin not read
 * \param binLen not read
 * \param text not written
 * \param textLen not read
 * \param delimiter not read
 * \return 0
 */

/* ---- Report converters -----------------------------------------------------
 * StrToBin builds a report request (1 to 14 bytes) from a text whose fields 1
 * to 3 are the report selector, report index and record number. BinToStr
 * prints a report reply (168 to 1420 bytes, read at its type's reply size) as
 * any number of lines headed by the report prefix of the line whose handle is
 * the flag; returns the text length (0 for no line) or -1. */

/** \strtobin{PluSale_Report282}
 * \brief Plu Sale Report (type 282): the 2-byte report request from a text.
 *
 * Every report StrToBin converter builds the request that asks a scale for
 * one report record. It reads fields 1 to 3 of the text (field 0 is not
 * read): the report selector, the report index and the record number, each
 * where its request holds it (8-bit values keep their low 8 bits). Report
 * retrieval (ProcStrStream_Report) writes these texts itself.
 *
 * \param text the text "1<d>selector<d>index<d>record number"
 * \param textLen bytes of text to read at most
 * \param bin receives the request
 * \param binLen size of bin in bytes
 * \param delimiter the field delimiter, zero-terminated, not empty
 * \return the request size (1 to 14 bytes); -1 when binLen is below it (the
 * first binLen bytes of bin are then zeroed), an argument is null or memory
 * runs out.
 */
/** \bintostr{PluSale_Report282}
 * \brief Plu Sale Report (type 282): a report reply of 1356 (layout A) or 836
 * (layout B) bytes to text lines.
 *
 * Every report BinToStr converter prints one report reply as any number of
 * lines (none for an empty reply), each ending in "\r\n" and headed by the
 * report prefix "1<d>selector<d>index" that report retrieval last stored for
 * the line whose handle is the flag (empty for a line that never read a
 * report). Two-layout replies are told apart by their byte 0 (0: layout A).
 *
 * \param bin the reply: it must hold the type's whole reply size, which is
 * read whatever binLen says
 * \param binLen not read
 * \param text receives the lines and a zero byte
 * \param textLen size of text in bytes
 * \param delimiter the field delimiter, zero-terminated, not empty
 * \param flag the line handle whose report prefix heads each line
 * \return the length of the text without its zero byte (0: no line); -1 when
 * the text with its zero byte does not fit textLen (the first textLen bytes
 * are then zeroed) or an argument is null.
 */

#undef SCALELINK_MASTER_PAIR
#undef SCALELINK_MEMORY_PAIR
#undef SCALELINK_REPORT_PAIR
#undef SCALELINK_ZEMA_PAIR

/* ---- Command text ---------------------------------------------------------- */
/** \brief A command line to its command header: "TYPE NAME<d>OPERATION NAME".
 *
 * Field 0 names the record type as the command vocabulary spells it ("PLU",
 * "Extra Text", "Day-Time Report"; docs/records.md), field 1 the operation
 * ("WRITE", "DELETE", "READ", "READ GE", "READ LE", "READ G", "READ L",
 * "READ ALL", "DELETE ALL"); both in any letter case. The header gets byLead
 * 0, wParam 1, byParam 1.
 *
 * \param text the command line
 * \param textLen bytes of text to read at most
 * \param header receives the header
 * \param headerLen bytes available at header, 8 at least
 * \param delimiter the field delimiter, zero-terminated
 * \return 8; -1 for an unknown type or operation name, a null argument, or
 * headerLen below 8 (the first headerLen bytes are then zeroed).
 *
 * \code
 * CMDHEADER write;
 * StrToBinCmd("PLU,WRITE", 9, &write, sizeof write, ",");  // 00 CF 00 00 00 01 00 01
 * \endcode
 */
SCALELINK_API int SCALELINK_CALL StrToBinCmd(const char *text, uint32_t textLen, CMDHEADER *header,
                                             uint32_t headerLen, const char *delimiter);
/** \brief Five numbers to a command header, for the second scale family.
 *
 * \param text "byLead<d>wType<d>wCtrl<d>wParam<d>byParam", decimal
 * \param textLen bytes of text to read at most
 * \param header receives the header
 * \param headerLen bytes available at header, 8 at least
 * \param delimiter the field delimiter, zero-terminated
 * \return 8; -1 for a null argument or headerLen below 8 (the first headerLen
 * bytes are then zeroed).
 */
SCALELINK_API int SCALELINK_CALL StrToBinCmd_ZEMA(const char *text, uint32_t textLen, CMDHEADER *header,
                                                  uint32_t headerLen, const char *delimiter);
/** \brief A command header to its five numbers.
 *
 * \param header the 8 header bytes
 * \param headerLen exactly 8
 * \param text receives "byLead<d>wType<d>wCtrl<d>wParam<d>byParam<d>" and a zero byte
 * \param textLen size of text in bytes
 * \param delimiter the field delimiter, zero-terminated
 * \return the text length without its zero byte; -1 when headerLen is not 8,
 * the text does not fit, or an argument is null.
 */
SCALELINK_API int SCALELINK_CALL BinToStrCmd(const unsigned char *header, uint32_t headerLen, char *text,
                                             uint32_t textLen, const char *delimiter);

/* ---- Command processors ---------------------------------------------------- */
/** \brief One request-reply exchange of binary records with the scale on a line.
 *
 * Packs the records into packets of the command's type (the line's scale type
 * goes into bits 4-15 of wCtrl), connects the line if it is closed, sends the
 * request in one send, waits up to 5 seconds for the reply, checks it (start
 * byte, length, CRC, error marker) and writes the reply's records in binary
 * form to binOut and as text lines to textOut. Only a reply that answers the
 * request is taken: one that echoes another type code or operation, another
 * key for a READ or a memory block, or a key below the one asked for a READ GE
 * or DELETE is a late or second reply to an earlier request; it is discarded
 * (a trace line "stale reply discarded: N" each) and the wait goes on within
 * the same 5 seconds. Needs the record type table
 * filled (Check_Scale_type or ProcFile). A request holds what fits 4096 bytes
 * of packets: a packet adds 17 bytes to its records (9 PLU records; 4096 /
 * (record size + 17) records of the types sent one per packet).
 *
 * \param command the type code and operation; DELETE ALL (8) sends the first
 * 8 bytes of data as they are
 * \param data the records, one after another
 * \param dataLen bytes at data
 * \param recordCount records at data
 * \param binOut receives the reply's records; may be null
 * \param binOutLen size of binOut in bytes
 * \param textOut receives the reply's records as text lines; may be null
 * \param textOutLen size of textOut in bytes
 * \param line the line handle
 * \param delimiter the field delimiter of the text lines
 * \return the length of the reply text written to textOut (0 when textOut is
 * null or the reply has no text, as for an acknowledged write); -1 on a
 * failed build, an unknown type or line, a failed connection, a request not
 * sent in full (the line is then closed), a reply that fails its checks or a
 * binOut too small for it, and when only replies to other requests came (the
 * line is then closed); -2 on the scale's error marker; -100 when no reply
 * arrived or the line was killed (both outputs are then zeroed over their
 * whole sizes).
 */
SCALELINK_API int SCALELINK_CALL ProcBinStream(const CMDHEADER *command, const unsigned char *data, int dataLen,
                                               int recordCount, unsigned char *binOut, int binOutLen,
                                               char *textOut, int textOutLen, int line, const char *delimiter);
/** \brief A text command on a line: records, a key range or a delete-all.
 *
 * The operation selects the flow:
 *   - WRITE: every record text (separated by recordSeparator, fields by
 *     fieldDelimiter) converted and sent in one exchange. The records must fit
 *     4096 bytes and their packets one request (see ProcBinStream; 9 PLUs);
 *     more give -1 and nothing is sent.
 *   - READ: one exchange as for WRITE, each record text naming a key; the
 *     record callback then gets (line, textOut, result).
 *   - READ GE and DELETE: text "lower<d>upper"; one exchange per record from
 *     the lower key on, each followed by the progress callback with the
 *     exchange count; READ GE delivers each record up to the upper key through
 *     the record callback, DELETE each record it deleted. A scale answers its
 *     error marker (-2) when no record is left at or after the key asked. A
 *     scale's DELETE takes the next record at or after a missing key, so
 *     delete exactly one key by giving it as lower and upper key.
 *   - DELETE ALL: text "NAME<d>DELETE ALL<d>0<d>0<d>0<d>0"; one exchange.
 *   - type 802 with WRITE: handed to ProcStrStream_BRAM.
 *   - READ LE, READ G, READ L, READ ALL: nothing is sent; the result is the
 *     last conversion's.
 *
 * \param command the type code and operation
 * \param text the record texts, the key range or the command line
 * \param textLen bytes of text read at most, fewer when a zero byte comes
 * first; negative: up to the zero byte
 * \param binOut receives each reply's records (the ranged loops read the
 * returned key from it)
 * \param binOutLen size of binOut in bytes
 * \param textOut receives each reply's text and is handed to the record callback
 * \param textOutLen size of textOut in bytes
 * \param line the line handle
 * \param reserved not read
 * \param recordSeparator separates record texts
 * \param fieldDelimiter separates fields
 * \return the last exchange's result (as ProcBinStream); -100 also when the
 * line was deactivated with Set_Active during a ranged loop; -1 on a failure
 * before any exchange (unknown type or line, exhausted memory), and when a
 * ranged loop is answered with a key below the key asked (the loop ends
 * there, so a peer repeating one record cannot keep it going).
 *
 * \code
 * CMDHEADER read;
 * StrToBinCmd("PLU,READ GE", 11, &read, sizeof read, ",");
 * int last = ProcStrStream(&read, "1,100", 5, bin, sizeof bin, text, sizeof text, line, 0, "\n", ",");
 * // each PLU from 1 to 100 reached the record callback; last is -2 when the
 * // scale ran out of records before 100
 * \endcode
 */
SCALELINK_API int SCALELINK_CALL ProcStrStream(const CMDHEADER *command, const char *text, int textLen,
                                               unsigned char *binOut, int binOutLen, char *textOut,
                                               int textOutLen, int line, int reserved,
                                               const char *recordSeparator, const char *fieldDelimiter);
/** \brief Memory blocks of 512 bytes from address 0x400000, one exchange per
 * block, until an exchange returns 0 or less.
 *
 * The first exchange addresses 0x400000, exchange n (from 2 on) the address A
 * + 512 x (n - 1), where A is the number in field 0 of text. For operations
 * other than WRITE the record callback gets each reply; the progress callback
 * gets the block count after each exchange. Set_Active(line, false) ends the
 * walk with -100 before its next exchange, without connecting the line again.
 *
 * \param command type 802 and the operation
 * \param text "address<d>...": field 0 is A, fields 1, 3 and 4 are carried
 * into the block texts
 * \param textLen bytes of text read at most, fewer when a zero byte comes
 * first; negative: up to the zero byte
 * \param binOut receives each reply's block
 * \param binOutLen size of binOut in bytes
 * \param textOut receives each reply's data
 * \param textOutLen size of textOut in bytes
 * \param line the line handle
 * \param reserved not read
 * \param recordSeparator not read
 * \param fieldDelimiter separates the fields of text
 * \return the last exchange's result (0 or less); -100 when the line was
 * deactivated or killed; -1 when memory runs out, on a reply block of another
 * address than the one asked, and before an address past 0xFFFFFFFF.
 */
SCALELINK_API int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER *command, const char *text, int textLen,
                                                    unsigned char *binOut, int binOutLen, char *textOut,
                                                    int textOutLen, int line, int reserved,
                                                    const char *recordSeparator, const char *fieldDelimiter);
/** \brief A sales report by name over its report indexes and record numbers.
 *
 * For each report index of the report (1 to 5 for "Discount Report", 1 to 4
 * for "Cancel Report", 2 for "Non-PLU Report", 1 for the others) asks for
 * record numbers from the lower one on, one exchange each, continuing after
 * the record number each reply carries; the single-step reports ("Plu Sale
 * Report", "Day-Time Report", "Month-Time Report", "Year-Time Report") make
 * one exchange per index. Each accepted reply's lines (headed by the report
 * prefix "1<d>selector<d>index") reach the record callback with their length;
 * the progress callback gets the exchange count after each exchange. A failed
 * exchange ends its report index only; a scale past its last record answers
 * an empty reply or its error marker.
 *
 * \param command the report's type code and READ (one record number) or READ GE
 * \param reportName the report's name, any letter case ("Day-Time Report")
 * \param text "lower<d>upper<d>0<d>selector"; READ reads lower only
 * \param textLen bytes of text read at most, fewer when a zero byte comes
 * first; negative: up to the zero byte
 * \param binOut receives each reply
 * \param binOutLen size of binOut in bytes
 * \param textOut receives each reply's lines
 * \param textOutLen size of textOut in bytes
 * \param line the line handle; also the report prefix the lines are headed by
 * \param reserved not read
 * \param recordSeparator not read
 * \param fieldDelimiter separates the fields of text and of the lines
 * \return the last exchange's result; -100 when the line was deactivated; 0
 * for an unknown report name or an operation other than READ and READ GE; 1
 * when no exchange was due (lower above upper); -1 for an unknown type or line,
 * exhausted memory, or a reply whose record number does not advance.
 */
SCALELINK_API int SCALELINK_CALL ProcStrStream_Report(const CMDHEADER *command, const char *reportName,
                                                      const char *text, int textLen, unsigned char *binOut,
                                                      int binOutLen, char *textOut, int textOutLen, int line,
                                                      int reserved, const char *recordSeparator,
                                                      const char *fieldDelimiter);

/* ---- Lines ------------------------------------------------------------------- */
/** \brief Opens a line to a scale: connects and registers it under a handle.
 *
 * Connecting tests the IPv4 address, sends up to three ICMP echoes (150 ms
 * each; on a POSIX host that opens no ICMP socket to the user, up to three
 * TCP connection attempts of 150 ms instead, with the same messages) and
 * opens the TCP connection, waiting at most the connect time-out (see
 * Set_Timeouts). A failed attempt reports its message
 * ("failed! last error=N\n", "ipv4 address is error! check it.\n") through the
 * progress callback as (handle, message, 0) before setup_line returns.
 *
 * \param description "network:ADDRESS:PORT" or "n:ADDRESS:PORT" (kind in any
 * letter case)
 * \param progress progress callback, or null; must stay callable until the
 * line is killed
 * \param record record callback, or null; the same
 * \param reserved not read
 * \param handle the handle to register the line under, or 0 to let the library
 * choose one that no live line has: chosen handles count upward (1 to 65535,
 * then from 1 again), so a handle just freed comes back only after the others.
 * A line registered under a live line's handle replaces it: the old line is
 * closed as by kill_line.
 * \return the line handle; 0 for a malformed description or a failed
 * connection (no line is registered).
 *
 * \code
 * int line = setup_line("n:192.168.0.20:5555", on_progress, on_record, 0, 0);
 * if (line != 0 && Check_Scale_type(line) > 0) { ... kill_line(line); }
 * \endcode
 */
SCALELINK_API int SCALELINK_CALL setup_line(const char *description, SCALELINK_CALLBACK progress,
                                            SCALELINK_CALLBACK record, int reserved, int handle);
/** \brief Sends raw bytes on a line.
 *
 * Neither reconnects a closed line nor reads the active flag. Gives up after
 * the line's send time-out (see Set_Timeouts).
 *
 * \param line the line handle
 * \param data the bytes
 * \param length bytes at data
 * \return the bytes sent; -1 for an unknown handle, a failed send or one that
 * timed out.
 */
SCALELINK_API int SCALELINK_CALL send_data(int line, const unsigned char *data, int length);
/** \brief Receives raw bytes from a line, waiting at most the line's receive
 * time-out (5 seconds unless Set_Timeouts changed it).
 *
 * \param line the line handle
 * \param buffer receives the bytes
 * \param size size of buffer in bytes
 * \return the bytes received; 0 on time-out, a closed connection or a closed
 * line; -1 for an unknown handle or a failed receive.
 */
SCALELINK_API int SCALELINK_CALL recv_data(int line, unsigned char *buffer, int size);
/** \brief Drops a line's connection; the line stays registered and the next
 * command reconnects it.
 *
 * \param line the line handle
 * \return true when the line is now disconnected, and for an unknown handle.
 */
SCALELINK_API bool SCALELINK_CALL close_line(int line);
/** \brief Closes and destroys a line; its handle is free afterwards.
 *
 * A command running on the line, on another thread, ends with -100 at its
 * next step and never sends on a line registered afterwards under the same
 * handle.
 *
 * \param line the line handle
 * \return true when the connection closed, and for an unknown handle.
 */
SCALELINK_API bool SCALELINK_CALL kill_line(int line);
/** \brief Sets a line's active flag. Clearing it stops a running ranged
 * command on the line and closes the connection.
 *
 * May be called from another thread or from a callback while a command runs:
 * every loop of exchanges checks the flag before each exchange and does not
 * connect the line again. The ranged loops of ProcStrStream, the memory walk
 * of ProcStrStream_BRAM and ProcStrStream_Report then return -100,
 * LoadTxtFile and LoadBinFile return -1 before their next line or packet. A
 * single exchange started on an inactive line reconnects it; setting the
 * flag again does not reconnect, the next command does.
 *
 * \param line the line handle
 * \param active false to stop, true to allow ranged commands again
 * \return 1; 0 for an unknown handle.
 */
SCALELINK_API int SCALELINK_CALL Set_Active(int line, bool active);
/** \brief The scale type a line holds (beyond the specified exports).
 *
 * \param line the line handle
 * \return the type Check_Scale_type learned or LoadTxtFile set (0 before
 * either); -1 for an unknown handle.
 */
SCALELINK_API int SCALELINK_CALL Get_Scale_type(int line);
/** \brief Sets a line's time-outs in milliseconds (beyond the specified
 * exports).
 *
 * Each value is 1 to 600000 (5000 by default): the wait for a reply, the wait
 * for room to send a request, and the wait for a TCP connection (which then
 * fails with the "failed! last error=%d" message carrying the system's
 * time-out error).
 *
 * \param line the line handle, or 0 for the defaults of the lines set up
 * afterwards, their first connection included
 * \param receiveMs the wait for a reply
 * \param sendMs the wait for room to send a request
 * \param connectMs the wait for a TCP connection
 * \return 1; 0 when the handle names no line; -1 when a value is out of range
 * (nothing changes).
 */
SCALELINK_API int SCALELINK_CALL Set_Timeouts(int line, int receiveMs, int sendMs, int connectMs);

/* ---- Batch files ------------------------------------------------------------- */
/** \brief Runs a text batch file on a line.
 *
 * Record lines have "," between fields; a tab inside a line separates further
 * records. The file mode gives the first line's role: 1 skips it, 3 reads a
 * "D:A" first line as delete-all PLU, 4 reads a section header
 * "[KQ_STAND_FIRE,TYPE NAME,OPERATION,lower,upper,value,value,value]" naming
 * the command; otherwise every line is a PLU line to write. A WRITE section
 * sends its lines (PLUs two per exchange), a READ, READ GE or DELETE section
 * runs over its key range, a report section reads that report. The record
 * callback first gets the section header line, then each reply; the progress
 * callback the record count.
 *
 * \param fileName the file's path
 * \param line the line handle
 * \param scaleType stored as the line's scale type for the packets that follow
 * (the type Check_Scale_type reported)
 * \param fileMode 0, 1, 3 or 4 as above
 * Only a regular file is read: a directory, a device or a FIFO gives -1 with
 * nothing sent. Set_Active(line, false) from another thread ends the load
 * before its next line.
  *
 * \return 0 after a WRITE load; the command's result otherwise (a reading
 * section that runs past the scale's last record ends on -2); -1 when the file
 * is not a regular file or cannot be opened, or the line was deactivated;
 * negative on a failed exchange.
 */
SCALELINK_API int SCALELINK_CALL LoadTxtFile(const char *fileName, int line, int scaleType, int fileMode);
/** \brief Sends a binary packet file on a line, one exchange per packet.
 *
 * Each packet is a CMDHEADER and up to one request's records of its type
 * (records as the StrToBin converters build them). Replies are not examined:
 * a refused packet does not stop the load. No callback is called.
 *
 * \param fileName the file's path
 * \param line the line handle
 * \param fileKind 6, the packet file
 * \param reserved not read
 * Only a regular file is read (anything else: -1, nothing sent);
 * Set_Active(line, false) from another thread ends the load before its next
 * packet.
  *
 * \return 0 at the end of the file; -1 when it is not a regular file or
 * cannot be opened, when the line was deactivated, or when memory runs out.
 */
SCALELINK_API int SCALELINK_CALL LoadBinFile(const char *fileName, int line, int fileKind, int reserved);
/** \brief Fills the record type table, then runs a batch file: LoadBinFile
 * for file mode 0, LoadTxtFile otherwise.
 *
 * \param fileName the file's path
 * \param line the line handle
 * \param value the file kind for LoadBinFile, the scale type for LoadTxtFile
 * \param fileMode 0 for a packet file, else LoadTxtFile's file mode
 * \return the load's result; 0 when the table cannot be filled.
 */
SCALELINK_API int SCALELINK_CALL ProcFile(const char *fileName, int line, int value, int fileMode);

/* ---- Utilities ---------------------------------------------------------------- */
/** \brief CRC-16/XMODEM of a byte range, the packets' checksum.
 *
 * \param data the bytes
 * \param length bytes at data
 * \return the CRC; "123456789" gives 0x31C3, length 0 gives 0.
 */
SCALELINK_API uint16_t SCALELINK_CALL CalcCRC16(const unsigned char *data, uint32_t length);
/** \brief Probes the scale on a line: sends the local date and time, stores
 * the scale type it reports in the line and fills the record type table.
 *
 * The first command on a new line: every command processor needs the table.
 * A scale answering 102 gets a second probe that asks for its type; the type
 * goes into every later packet of the line. No export returns the type.
 *
 * \param line the line handle
 * \return the reply status byte (102 for the usual scale); 0 when a probe was
 * not sent in full or the table could not be filled; -1 for an unknown handle,
 * a failed connection or no reply within 5 seconds.
 */
SCALELINK_API int SCALELINK_CALL Check_Scale_type(int line);
/** \brief One ICMP echo of 32 bytes to an address.
 *
 * \param address an IPv4 address in dotted decimal, or a host name
 * \param timeoutMs how long to wait for the answer, in milliseconds
 * \return true when the answer came in time with the data unchanged.
 */
SCALELINK_API bool SCALELINK_CALL ping(const char *address, int timeoutMs);

/* ---- Packet trace (beyond the specified exports) ----------------------------- */
/** \brief Receives one packet trace line: line is zero-terminated, length
 * counts its bytes without the zero, and both are valid only during the call. */
typedef void (SCALELINK_CALL *SCALELINK_TRACE_SINK)(void *context, const char *line, uint32_t length);
/** \brief Hands the packet trace to a sink instead of standard output.
 *
 * Every record packet the library builds gives one trace line
 * "lpPackHeader->wCtrl: N", N the packet's control word in decimal, without a
 * line end, and every reply an exchange discards as stale one line "stale
 * reply discarded: N", N counting that exchange's discards from 1 (see
 * ProcBinStream). By default the line is written to standard output. The
 * sink runs on the thread that builds the packet, on several threads at once
 * when several lines work in parallel; it must not call Set_Trace. A packet
 * built while Set_Trace runs may still go to the sink installed before.
 *
 * \param sink the sink, or null to restore the line on standard output
 * \param context handed to every call of sink
 * \return 1; 0 only when memory runs out (the sink installed before stays).
 */
SCALELINK_API int SCALELINK_CALL Set_Trace(SCALELINK_TRACE_SINK sink, void *context);

/* ==== The client interface ================================================== */
/**
 * \defgroup client The client interface
 * \brief Sessions, checked records in a text form, push, pull, delete and
 * sales reports: what the scalelink program, the C++ wrapper and the Python
 * and C# bindings stand on.
 *
 * Conventions of the client interface (the exports above keep theirs):
 *   - Texts in and out are UTF-8 on every platform; a line break inside a
 *     text is written "<br>".
 *   - A record's text form is one line with each field at its column
 *     (scalelink_field::column), at a delimiter the caller gives: the form
 *     push takes and pull gives, so a pulled line pushed back stores the same
 *     record. docs/records.md lists every type's fields.
 *   - Every line is checked before anything of it is sent: its key, each
 *     field by its kind and range, its UTF-8; a bad line gives
 *     SCALELINK_BAD_INPUT and the message names the field
 *     ("field unit_price: \"abc\" is not a number").
 *   - Results are the named codes: SCALELINK_OK, SCALELINK_FAILED,
 *     SCALELINK_SCALE_ERROR, SCALELINK_BAD_INPUT, SCALELINK_CANCELLED,
 *     SCALELINK_NO_REPLY. After a failure scalelink_message() says what
 *     failed, naming the scale ("127.0.0.1:5555: no reply within 5000 ms").
 *   - Nothing is written to standard output or standard error: the packet
 *     trace of a session goes only to the sink scalelink_set_trace gives it.
 *   - Threads: a session serves one call at a time. Calls on one session
 *     from several threads are serialised (each waits for the one before);
 *     scalelink_cancel may be called from any thread at any time. Sessions
 *     are independent of each other and of the lines of setup_line; the
 *     catalogue functions and the conversions may be called from any thread.
 *   - Callbacks run on the calling thread, inside the call; they must not
 *     call the same session (scalelink_cancel excepted).
 * @{
 */

/** \brief Input refused before anything was sent: a bad line, type or range. */
#define SCALELINK_BAD_INPUT (-3)
/** \brief The call was cancelled (scalelink_cancel, or a callback that
 * returned nonzero). */
#define SCALELINK_CANCELLED (-4)

/** \brief A master type: records written, read and deleted by key. */
#define SCALELINK_KIND_MASTER 0
/** \brief A sales report type: read by record number and report index. */
#define SCALELINK_KIND_REPORT 1
/** \brief The memory-block type: the scale's memory by address. */
#define SCALELINK_KIND_MEMORY 2

/** \brief A whole number within scalelink_field::min and scalelink_field::max. */
#define SCALELINK_FIELD_INTEGER 0
/** \brief A number with scalelink_field::decimals places ("1.25"). */
#define SCALELINK_FIELD_DECIMAL 1
/** \brief A text of at most scalelink_field::max_chars characters. */
#define SCALELINK_FIELD_TEXT 2
/** \brief 0 or 1. */
#define SCALELINK_FIELD_FLAG 3
/** \brief Digits kept as text (a barcode, a code with leading zeros). */
#define SCALELINK_FIELD_CODE 4
/** \brief A date as the type's line writes it. */
#define SCALELINK_FIELD_DATE 5
/** \brief A time of day as the type's line writes it. */
#define SCALELINK_FIELD_TIME 6
/** \brief A name from scalelink_field::choices. */
#define SCALELINK_FIELD_OTHER 7

/** \brief Flag of scalelink_push and scalelink_check_line: check only each
 * line's key, not its fields. */
#define SCALELINK_LENIENT 1

/** \brief A record type of the catalogue (static data of the library). */
typedef struct scalelink_type {
    const char *name;            /**< "PLU", as the name table spells it */
    int32_t code;                /**< the record type code */
    int32_t kind;                /**< SCALELINK_KIND_... */
    int32_t field_count;         /**< fields, for scalelink_field_at */
    int32_t columns;             /**< columns of the text form (master types) */
    int32_t key_width;           /**< bytes of the key; 0: no key */
    int32_t record_size;         /**< bytes of one record (reports: the reply) */
    int32_t records_per_request; /**< records one push request carries */
    int32_t reserved;            /**< 0 */
} scalelink_type;

/** \brief A field of a record type (static data of the library). */
typedef struct scalelink_field {
    int64_t min;           /**< smallest value, in units of 10^-decimals */
    int64_t max;           /**< largest value, in units of 10^-decimals */
    const char *name;      /**< "unit_price" */
    const char *choices;   /**< SCALELINK_FIELD_OTHER: the names it takes, "|" between; else "" */
    int32_t kind;          /**< SCALELINK_FIELD_... */
    int32_t column;        /**< column in the text form; -1: not in it */
    int32_t decimals;      /**< decimal places the record holds */
    int32_t max_chars;     /**< texts: characters; codes: digits; else 0 */
    int32_t printed;       /**< reports: column in the report line; -1: none */
    int32_t places;        /**< decimals the text form takes and gives (at most decimals) */
} scalelink_field;

/** \brief The number of record types of the catalogue.
 * \return the count, at least 1. */
SCALELINK_API int SCALELINK_CALL scalelink_type_count(void);
/** \brief A record type by index, in type code order.
 * \param index 0 to scalelink_type_count() - 1
 * \return the type; null outside that range. */
SCALELINK_API const scalelink_type *SCALELINK_CALL scalelink_type_at(int index);
/** \brief A record type by name or number.
 * \param name a type name (any letter case; "-", "_" and " " alike) or a
 * decimal type code
 * \return the type; null when none is named (or name is null). */
SCALELINK_API const scalelink_type *SCALELINK_CALL scalelink_type_find(const char *name);
/** \brief A field of a record type.
 * \param type_code the type
 * \param index 0 to scalelink_type::field_count - 1, in the order of the
 * record
 * \return the field; null for an unknown type or index. */
SCALELINK_API const scalelink_field *SCALELINK_CALL scalelink_field_at(int type_code, int index);
/** \brief A short text for a result code, for logs.
 * \param result a result of this interface
 * \return "no reply within the time-out" and the like; static, never null. */
SCALELINK_API const char *SCALELINK_CALL scalelink_result_text(int result);

/** \brief Checks one line of a master type as push would.
 * \param type_code the type
 * \param line the line (length bytes, no line end; need not be zero-terminated)
 * \param length its bytes
 * \param delimiter the field delimiter (zero-terminated, not empty)
 * \param flags 0 or SCALELINK_LENIENT
 * \return SCALELINK_OK, or SCALELINK_BAD_INPUT with scalelink_message(NULL)
 * saying why. */
SCALELINK_API int SCALELINK_CALL scalelink_check_line(int type_code, const char *line, size_t length,
                                                    const char *delimiter, int flags);
/** \brief Checks a line (as scalelink_check_line without flags) and converts
 * it to the type's record.
 * \param type_code the type
 * \param line the line (length bytes, no line end)
 * \param length its bytes
 * \param delimiter the field delimiter (zero-terminated, not empty)
 * \param record receives the record
 * \param capacity bytes at record
 * \return the record's size (scalelink_type::record_size), or
 * SCALELINK_BAD_INPUT (a bad line, or capacity below the record's size) with
 * scalelink_message(NULL) saying why. */
SCALELINK_API int SCALELINK_CALL scalelink_line_to_record(int type_code, const char *line, size_t length,
                                                        const char *delimiter, unsigned char *record,
                                                        size_t capacity);
/** \brief The text form of a record, zero-terminated in line.
 * \param type_code the type
 * \param record the record
 * \param size its bytes (at least scalelink_type::record_size)
 * \param delimiter the field delimiter (zero-terminated, not empty)
 * \param line receives the line
 * \param capacity bytes at line
 * \return the line's length without the zero; SCALELINK_BAD_INPUT for a
 * short record, a text that holds the delimiter, or a line longer than
 * capacity - 1 (message in scalelink_message(NULL)). */
SCALELINK_API int SCALELINK_CALL scalelink_record_to_line(int type_code, const unsigned char *record,
                                                        size_t size, const char *delimiter, char *line,
                                                        size_t capacity);

/** \brief A session with one scale (opaque). */
typedef struct scalelink_session scalelink_session;

/** \brief Progress of a call: done so far and the total when known (else 0).
 * Return nonzero to cancel the call. */
typedef int(SCALELINK_CDECL *scalelink_progress_fn)(void *context, uint64_t done, uint64_t total);
/** \brief One pulled record: its line in the text form (length bytes, also
 * zero-terminated) and its bytes. Return nonzero to stop the pull (it then
 * returns SCALELINK_CANCELLED). */
typedef int(SCALELINK_CDECL *scalelink_record_fn)(void *context, const char *line, size_t length,
                                                 const unsigned char *record, size_t size);

/** \brief One line of a sales report. */
typedef struct scalelink_report_line {
    const char *columns;   /**< the report's columns at ",", zero-terminated */
    const char *part;      /**< the item, label, hour or slot the line shows; "" for one-line records */
    int64_t record;        /**< the record number the scale gave */
    int32_t lead;          /**< 1 */
    int32_t selector;      /**< the selector the report was asked with */
    int32_t report_index;  /**< the report index the line comes from */
    int32_t reserved;      /**< 0 */
} scalelink_report_line;
/** \brief One report line, valid during the call. Return nonzero to stop. */
typedef int(SCALELINK_CDECL *scalelink_report_fn)(void *context, const scalelink_report_line *line);

/** \brief A new session, not connected.
 * \return the session; null only when memory runs out. */
SCALELINK_API scalelink_session *SCALELINK_CALL scalelink_session_new(void);
/** \brief Closes the session's line and frees it. No call on the session may
 * run or follow.
 * \param session the session; null is ignored
 * \return nothing */
SCALELINK_API void SCALELINK_CALL scalelink_session_free(scalelink_session *session);
/** \brief What failed.
 * \param session the session, or null for the conversions of this thread
 * and the calls given no session ("no session")
 * \return what the session's last failed call said ("" after success);
 * valid until the next call on the session (the thread). */
SCALELINK_API const char *SCALELINK_CALL scalelink_message(const scalelink_session *session);
/** \brief Time-outs for the open line and every later open.
 * \param session the session
 * \param receive_ms wait for a reply, 1 to 600000 (5000 by default)
 * \param send_ms wait to send, 1 to 600000 (5000 by default)
 * \param connect_ms wait to connect, 1 to 600000 (5000 by default)
 * \return SCALELINK_OK, or SCALELINK_BAD_INPUT for a value out of range. */
SCALELINK_API int SCALELINK_CALL scalelink_set_timeouts(scalelink_session *session, int receive_ms,
                                                      int send_ms, int connect_ms);
/** \brief Where the packet trace of this session's calls goes.
 * \param session the session
 * \param sink the sink; null (the default) traces nothing
 * \param context handed to every call of sink
 * \return SCALELINK_OK. */
SCALELINK_API int SCALELINK_CALL scalelink_set_trace(scalelink_session *session, SCALELINK_TRACE_SINK sink,
                                                   void *context);
/** \brief The progress callback of push, pull, delete and report.
 * \param session the session
 * \param fn the callback; null for none
 * \param context handed to every call of fn
 * \return SCALELINK_OK. */
SCALELINK_API int SCALELINK_CALL scalelink_set_progress(scalelink_session *session, scalelink_progress_fn fn,
                                                      void *context);
/** \brief Connects to a scale (the line open before is closed).
 * \param session the session
 * \param address the IPv4 address, dotted decimal
 * \param port the TCP port, 1 to 65534 (a line takes no port 65535)
 * \return SCALELINK_OK; SCALELINK_BAD_INPUT for an address or port that is
 * not one; SCALELINK_FAILED when the connection fails. */
SCALELINK_API int SCALELINK_CALL scalelink_open(scalelink_session *session, const char *address, int port);
/** \brief The scale type probe, every reply checked (a peer that is no
 * scale fails); the record type table is filled.
 * \param session the session, open
 * \param scale_type receives the scale type (may be null)
 * \param status receives the reply's status byte, 102 for the usual scale
 * (may be null)
 * \return SCALELINK_OK, SCALELINK_FAILED or SCALELINK_CANCELLED. */
SCALELINK_API int SCALELINK_CALL scalelink_probe(scalelink_session *session, int *scale_type, int *status);
/** \brief Closes the line; the session may open again.
 * \param session the session
 * \return SCALELINK_OK. */
SCALELINK_API int SCALELINK_CALL scalelink_close(scalelink_session *session);
/** \brief Ends the session's call in progress after its current exchange
 * (an exchange waiting for its reply ends at once), or the next call when
 * none runs; that call returns SCALELINK_CANCELLED. Any thread.
 * \param session the session
 * \return SCALELINK_OK. */
SCALELINK_API int SCALELINK_CALL scalelink_cancel(scalelink_session *session);
/** \brief Writes the records of lines in the text form, as many per request
 * as one holds. Every line is checked first: nothing is sent when one fails.
 * \param session the session, open
 * \param type_code a master type
 * \param text lines at "\n" ("\r\n" alike; empty lines and a UTF-8
 * byte-order mark skipped)
 * \param length bytes of text
 * \param delimiter the field delimiter (zero-terminated, not empty)
 * \param flags 0 or SCALELINK_LENIENT
 * \param written receives the records the scale acknowledged (may be null)
 * \return SCALELINK_OK; SCALELINK_BAD_INPUT with the message naming the line
 * and field; or the exchange's failure. */
SCALELINK_API int SCALELINK_CALL scalelink_push(scalelink_session *session, int type_code, const char *text,
                                              size_t length, const char *delimiter, int flags,
                                              uint64_t *written);
/** \brief Writes binary records, as many per request as one holds.
 * \param session the session, open
 * \param type_code a master type
 * \param records count records of scalelink_type::record_size bytes each
 * \param count the records
 * \param written receives the records the scale acknowledged (may be null)
 * \return SCALELINK_OK, or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_push_records(scalelink_session *session, int type_code,
                                                      const unsigned char *records, size_t count,
                                                      uint64_t *written);
/** \brief Reads the records with keys from to to, each handed to fn in the
 * text form.
 * \param session the session, open
 * \param type_code a master type
 * \param from the first key
 * \param to the last key (at least from)
 * \param delimiter the field delimiter of the lines (zero-terminated, not empty)
 * \param fn receives each record
 * \param context handed to every call of fn
 * \param count receives the records read (may be null)
 * \return SCALELINK_OK, or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_pull(scalelink_session *session, int type_code, uint32_t from,
                                              uint32_t to, const char *delimiter, scalelink_record_fn fn,
                                              void *context, uint64_t *count);
/** \brief Deletes exactly the records with keys from to to, each by its own
 * key.
 * \param session the session, open
 * \param type_code a master type
 * \param from the first key
 * \param to the last key (at least from)
 * \param deleted receives how many were deleted (may be null)
 * \return SCALELINK_OK, or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_delete(scalelink_session *session, int type_code, uint32_t from,
                                                uint32_t to, uint64_t *deleted);
/** \brief Empties the type's table on the scale.
 * \param session the session, open
 * \param type_code a master type
 * \return SCALELINK_OK, or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_delete_all(scalelink_session *session, int type_code);
/** \brief Reads a sales report over record numbers from to to; each report
 * index ends at its first reply without a record.
 * \param session the session, open
 * \param name the report's name or decimal type code
 * \param from the first record number
 * \param to the last record number (at least from)
 * \param selector the report's selector (0 for most)
 * \param fn receives each line
 * \param context handed to every call of fn
 * \param lines receives the lines delivered (may be null)
 * \return SCALELINK_OK, or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_report(scalelink_session *session, const char *name, uint32_t from,
                                                uint32_t to, int selector, scalelink_report_fn fn,
                                                void *context, uint64_t *lines);
/** \brief Runs a text batch file on the scale (sections, "D:A" files, plain
 * PLU lines).
 * \param session the session, open
 * \param path the file (a regular file)
 * \param mode file mode 0, 1, 3 or 4; -1 takes it from the file's first
 * line: a section header ("[KQ_STAND_FIRE,...]") 4, "D:A" 3, else 0
 * \param fn receives each record line a reading or report section delivers
 * (record null, size 0); may be null
 * \param context handed to every call of fn
 * \param lines receives the lines delivered (may be null)
 * \return SCALELINK_OK (a ranged section that ends on the scale's error
 * reply, nothing being left, included); SCALELINK_BAD_INPUT for another
 * mode or a path that is not a regular file that can be read (nothing sent);
 * or the failure with the message. */
SCALELINK_API int SCALELINK_CALL scalelink_load(scalelink_session *session, const char *path, int mode,
                                              scalelink_record_fn fn, void *context, uint64_t *lines);
/** \brief Sends a packet file, one exchange per packet.
 * \param session the session, open
 * \param path the file (a regular file)
 * \return SCALELINK_OK; SCALELINK_BAD_INPUT for a path that is not a
 * regular file that can be read (nothing sent); or the failure with the
 * message. */
SCALELINK_API int SCALELINK_CALL scalelink_load_packets(scalelink_session *session, const char *path);
/** @} */

#ifdef __cplusplus
} /* extern "C" */

#include <string>

/** \brief text with every occurrence of find replaced.
 *
 * The search resumes at the start of each replacement. C++ linkage: the
 * result is a std::string, usable only by callers built with the same
 * compiler and standard library.
 *
 * \param text the text
 * \param find the bytes to replace; an empty find returns the text unchanged
 * \param replacement what replaces them
 * \return the new text.
 */
SCALELINK_API std::string SCALELINK_CALL ReplaceString(std::string text, std::string find,
                                                       std::string replacement);
/** \brief The ticket line of one item of a two-layout report reply.
 *
 * C++ linkage, as ReplaceString.
 *
 * \param items the reply's item area (its first 52-byte item)
 * \param layoutA true for layout A (26 items), false for layout B (15 of them)
 * \param item the item number, 1 to 26
 * \param delimiter the field delimiter
 * \return "name<d>unit<d>quantity<d>amount"; the empty string for an item
 * number outside 1 to 26 or an item the layout does not hold.
 */
SCALELINK_API std::string SCALELINK_CALL Get_Ticket_String(const unsigned char *items, bool layoutA, int item,
                                                           const char *delimiter);
#endif

#endif /* SCALELINK_SCALELINK_H */
