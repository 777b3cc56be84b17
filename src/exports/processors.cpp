// The command processors: ProcBinStream, ProcStrStream, ProcStrStream_BRAM,
// ProcStrStream_Report. A text is read up to textLen bytes, fewer when a zero
// byte comes first.
#include "commands/caller_text.h"
#include "commands/memory_blocks.h"
#include "reports/report_retrieval.h"
#include "commands/text_stream.h"
#include "exports/export_frame.h"
#include "protocol/exchange.h"

using namespace scalelink;

// Runs commands on a line from the caller's raw pointers, with binary or text input and separate
// binary and text output buffers. Each export refuses missing required pointers, wraps the pointer
// and length pairs into views, and hands them to the command function that does the work. A
// refused argument and an exception both come back as -1, so that value alone does not tell them
// apart.
int SCALELINK_CALL ProcBinStream(const CMDHEADER* command, const unsigned char* data, int dataLen, int recordCount,
                                 unsigned char* binOut, int binOutLen, char* textOut, int textOutLen, int line,
                                 const char* delimiter)
{
    return Guarded(-1, [&] {
        // Checked before *command is formed: dereferencing null is undefined behaviour, not an
        // exception that Guarded could reliably catch.
        if (command == nullptr) return -1;
        return BinaryExchange(*command, Buffer(data, dataLen), recordCount, Buffer(binOut, binOutLen),
                              Buffer(textOut, textOutLen), line, delimiter);
    });
}

int SCALELINK_CALL ProcStrStream(const CMDHEADER* command, const char* text, int textLen, unsigned char* binOut,
                                 int binOutLen, char* textOut, int textOutLen, int line, int /*reserved*/,
                                 const char* recordSeparator, const char* fieldDelimiter)
{
    return Guarded(-1, [&] {
        // TextStream takes both separators, so neither may be null; an empty string passes this
        // check.
        if (command == nullptr || recordSeparator == nullptr || fieldDelimiter == nullptr) return -1;
        return TextStream(*command, TextArgument(text, textLen), Buffer(binOut, binOutLen), Buffer(textOut, textOutLen), line,
                          recordSeparator, fieldDelimiter);
    });
}

int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER* command, const char* text, int textLen,
                                      unsigned char* binOut, int binOutLen, char* textOut, int textOutLen, int line,
                                      int /*reserved*/, const char* /*recordSeparator*/, const char* fieldDelimiter)
{
    return Guarded(-1, [&] {
        // The record separator is ignored here, so a null one is accepted; only fieldDelimiter is
        // passed on.
        if (command == nullptr || fieldDelimiter == nullptr) return -1;
        return MemoryBlocks(*command, TextArgument(text, textLen), Buffer(binOut, binOutLen), Buffer(textOut, textOutLen), line,
                            fieldDelimiter);
    });
}

int SCALELINK_CALL ProcStrStream_Report(const CMDHEADER* command, const char* reportName, const char* text,
                                        int textLen, unsigned char* binOut, int binOutLen, char* textOut,
                                        int textOutLen, int line, int /*reserved*/, const char* /*recordSeparator*/,
                                        const char* fieldDelimiter)
{
    return Guarded(-1, [&] {
        if (command == nullptr || fieldDelimiter == nullptr) return -1;
        // A null report name is let through: Text makes it a view with null data(), where building
        // a string_view directly from null would be undefined.
        return RetrieveReport(*command, Text(reportName), TextArgument(text, textLen), Buffer(binOut, binOutLen),
                              Buffer(textOut, textOutLen), line, fieldDelimiter);
    });
}
