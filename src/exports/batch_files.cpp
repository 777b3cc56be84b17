// The batch file calls: LoadTxtFile, LoadBinFile, ProcFile.
#include "commands/batch_files.h"
#include "exports/export_frame.h"
#include "reports/report_retrieval.h"

using namespace scalelink;

// These calls forward their arguments to the batch code inside Guarded, and the two that can load
// text files also pass RetrieveReport, so that code reaches report retrieval only through a
// function pointer.
int SCALELINK_CALL LoadTxtFile(const char* fileName, int line, int scaleType, int fileMode)
{
    return Guarded(-1, [&] { return LoadText(fileName, line, scaleType, fileMode, RetrieveReport); });
}

// The fourth argument is unnamed and goes nowhere, so its value cannot change the result.
int SCALELINK_CALL LoadBinFile(const char* fileName, int line, int fileKind, int /*reserved*/)
{
    return Guarded(-1, [&] { return LoadPackets(fileName, line, fileKind); });
}

int SCALELINK_CALL ProcFile(const char* fileName, int line, int value, int fileMode)
{
    return Guarded(-1, [&] { return ProcessFile(fileName, line, value, fileMode, RetrieveReport); });
}
