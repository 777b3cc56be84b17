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
 *   - A line handle may be shared between threads: a line runs one exchange
 *     (request and reply) at a time, so concurrent callers take turns and
 *     each gets the reply to its own request. Set_Active(line, false),
 *     close_line and kill_line do not wait their turn: they end the exchange
 *     in progress at once.
 *   - Every export except ReplaceString and Get_Ticket_String catches every
 *     failure raised inside it and returns its failure result.
 *   - An absent (null) text, buffer or delimiter given to a converter gives -1
 *     and nothing is written.
 *   - Converters need no line and may be called at any time, from any thread.
 *     Lines and the record type table have no lock: open, probe and kill
 *     lines from one thread at a time, and run one command per line at a
 *     time; only Set_Active may overlap a running command.
 *
 * This header compiles as C and as C++. docs/api.md groups the exports by
 * task; docs/records.md lists every record type's fields.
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

/* ---- Master-data converters ------------------------------------------------ */
/** Declares the converter pair of one master-data type.
 * StrToBinX(text, textLen, bin, binLen, delimiter): reads at most textLen
 * bytes of text (up to its zero byte), builds one record; returns the record
 * size, or -1 (binLen below the record size zeroes the first binLen bytes).
 * BinToStrX(bin, binLen, text, textLen, delimiter, flag): prints one record as
 * a line ending in "\r\n"; returns the text length without its zero byte, or
 * -1 (a record shorter than its size, or a text that does not fit with its
 * terminator, zeroes the first textLen bytes). The flag is not used.
 * \param Name the type's short name, as in StrToBinPlu */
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
/** \strtobin{Adv}
 * \brief Advertisement (type 220): one text line to its 124-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Adv}
 * \brief Advertisement (type 220): its 124-byte record to one text line.
 *
 * It needs one byte more than the line and its zero byte in text.
 *
 * \copydetails BinToStrPlu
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
/** \strtobin{Discount}
 * \brief Discount (type 221): one text line to its 88-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Discount}
 * \brief Discount (type 221): its 88-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Dte}
 * \brief Date text (type 219): one text line to its 64-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Dte}
 * \brief Date text (type 219): its 64-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Ean}
 * \brief Barcode (type 214): one text line to its 43-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Ean}
 * \brief Barcode (type 214): its 43-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Ext}
 * \brief Extra text (type 209): one text line to its 404-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Ext}
 * \brief Extra text (type 209): its 404-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Gnl}
 * \brief General record ("Default Label") (type 243): one text line to its 32-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Gnl}
 * \brief General record ("Default Label") (type 243): its 32-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Group}
 * \brief Group (type 210): one text line to its 52-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Group}
 * \brief Group (type 210): its 52-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{HeadFoot}
 * \brief Head and foot (type 211): one text line to its 406-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{HeadFoot}
 * \brief Head and foot (type 211): its 406-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{KeyConfig}
 * \brief Keyboard config (type 233): one text line to its 265-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{KeyConfig}
 * \brief Keyboard config (type 233): its 265-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{LblFmt}
 * \brief Label format ("PLU Label") (type 208): one text line to its 20-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{LblFmt}
 * \brief Label format ("PLU Label") (type 208): its 20-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Msg}
 * \brief Run message (type 213): one text line to its 200-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Msg}
 * \brief Run message (type 213): its 200-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Psk}
 * \brief Preset key (type 216): one text line to its 12-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Psk}
 * \brief Preset key (type 216): its 12-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{SpecOff}
 * \brief Special offer price (type 224): one text line to its 24-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{SpecOff}
 * \brief Special offer price (type 224): its 24-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Store}
 * \brief Store name (type 212): one text line to its 408-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Store}
 * \brief Store name (type 212): its 408-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Tare}
 * \brief Tare (type 215): one text line to its 8-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Tare}
 * \brief Tare (type 215): its 8-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Vat}
 * \brief Tax rate (type 218): one text line to its 4-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Vat}
 * \brief Tax rate (type 218): its 4-byte record to one text line.
 *
 * Its line ends in "\n" alone.
 *
 * \copydetails BinToStrPlu
 */
/** \strtobin{Vendor}
 * \brief Vendor (type 204): one text line to its 42-byte record.
 *
 * \copydetails StrToBinPlu
 */
/** \bintostr{Vendor}
 * \brief Vendor (type 204): its 42-byte record to one text line.
 *
 * \copydetails BinToStrPlu
 */

/* ---- Second scale family stubs: touch nothing and return 0. ---------------- */
/** Declares the two stubs of one type of the second scale family.
 * \param Name the type's short name, as in StrToBinPlu_ZEMA */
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
/** \stubtobin{Adv}
 * \brief Second scale family, advertisement: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Adv}
 * \brief Second scale family, advertisement: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Dte}
 * \brief Second scale family, date text: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Dte}
 * \brief Second scale family, date text: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Ean}
 * \brief Second scale family, barcode: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Ean}
 * \brief Second scale family, barcode: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Ext}
 * \brief Second scale family, extra text: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Ext}
 * \brief Second scale family, extra text: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Gnl}
 * \brief Second scale family, general record: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Gnl}
 * \brief Second scale family, general record: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Msg}
 * \brief Second scale family, run message: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Msg}
 * \brief Second scale family, run message: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Psk}
 * \brief Second scale family, preset key: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Psk}
 * \brief Second scale family, preset key: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */
/** \stubtobin{Tare}
 * \brief Second scale family, tare: a stub that touches nothing.
 *
 * \copydetails StrToBinPlu_ZEMA
 */
/** \stubtostr{Tare}
 * \brief Second scale family, tare: a stub that touches nothing.
 *
 * \copydetails BinToStrPlu_ZEMA
 */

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
/** \strtobin{PluTotal_Report283}
 * \brief PLU Total Report and Non-PLU Report (type 283): the 10-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{PluTotal_Report283}
 * \brief PLU Total Report and Non-PLU Report (type 283): a report reply of 168 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Discount_Report284}
 * \brief Discount Report (type 284): the 10-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Discount_Report284}
 * \brief Discount Report (type 284): a report reply of 168 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Department_Report285}
 * \brief Department Report (type 285): the 5-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Department_Report285}
 * \brief Department Report (type 285): a report reply of 1416 (layout A) or 880 (layout B) bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Depart_Time_Report286}
 * \brief Depart Time Report (type 286): the 9-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Depart_Time_Report286}
 * \brief Depart Time Report (type 286): a report reply of 764 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Time_Report287}
 * \brief Time Report (type 287): the 5-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Time_Report287}
 * \brief Time Report (type 287): a report reply of 764 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{CheckOut_Report288}
 * \brief CheckOut Report (type 288): the 5-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{CheckOut_Report288}
 * \brief CheckOut Report (type 288): a report reply of 1420 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Cancel_Report290}
 * \brief Cancel Report (type 290): the 14-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Cancel_Report290}
 * \brief Cancel Report (type 290): a report reply of 168 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Vendor_Report291}
 * \brief Vendor Report (type 291): the 5-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Vendor_Report291}
 * \brief Vendor Report (type 291): a report reply of 1416 (layout A) or 880 (layout B) bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Day_Time_Report293}
 * \brief Day-Time Report (type 293): the 1-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Day_Time_Report293}
 * \brief Day-Time Report (type 293): a report reply of 956 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Month_Time_Report294}
 * \brief Month-Time Report (type 294): the 1-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Month_Time_Report294}
 * \brief Month-Time Report (type 294): a report reply of 956 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */
/** \strtobin{Year_Time_Report295}
 * \brief Year-Time Report (type 295): the 1-byte report request from a text.
 *
 * \copydetails StrToBinPluSale_Report282
 */
/** \bintostr{Year_Time_Report295}
 * \brief Year-Time Report (type 295): a report reply of 956 bytes to text lines.
 *
 * \copydetails BinToStrPluSale_Report282
 */

#undef SCALELINK_MASTER_PAIR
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
