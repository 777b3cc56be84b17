// One open line to a scale, as the subcommands use it: opens and probes the
// line, runs text commands on it, and hands the library's callbacks for this
// line to hooks of its own. Sessions on different threads run independently.
#pragma once

#include "fleet/line_list.h"

#include <scalelink/scalelink.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

class ScaleSession {
public:
    explicit ScaleSession(LineSpec spec);
    ~ScaleSession();  // kills the line

    ScaleSession(const ScaleSession&) = delete;
    ScaleSession& operator=(const ScaleSession&) = delete;

    // Connects (setup_line) and, when probe is set, learns the scale type
    // (Check_Scale_type), which every command needs first. On failure error
    // says why in a few words.
    bool Open(bool probe, std::string& error);
    // Check_Scale_type on the open line.
    bool Probe(std::string& error);

    // Runs "TYPE NAME,OPERATION" on text (records joined by "\n", fields by
    // delimiter) and returns ProcStrStream's result.
    int Run(const std::string& typeName, const char* operation, const std::string& text,
            const std::string& delimiter);

    // Runs ProcStrStream_Report for the report name with a parameter line
    // (fields joined by ",") and returns its result.
    int RunReport(const CMDHEADER& command, const std::string& reportName, const std::string& parameters);

    // Sends count records of recordSize bytes with ProcBinStream (delimiter
    // ",") and returns its result; the reply's text is then in TextOut().
    int RunBinary(const CMDHEADER& command, const unsigned char* records, int count, uint32_t recordSize);

    // Runs LoadTxtFile (text batch file, the file mode) or LoadBinFile
    // (packet file) on the line and returns its result.
    int LoadText(const std::string& path, int fileMode);
    int LoadBinary(const std::string& path);

    // Called for each record the line delivers: the reply text and its
    // length (or the exchange's result when negative).
    std::function<void(std::string_view text, int result)> onRecord;
    // Called after each exchange of a ranged command with the exchange count.
    std::function<void(int exchanges)> onProgress;

    // The binary record of the latest reply.
    const unsigned char* BinOut() const { return binOut_.data(); }
    // The text of the latest reply (zero terminated).
    const char* TextOut() const { return textOut_.data(); }
    int Handle() const { return handle_; }
    int ScaleType() const { return scaleType_; }
    int ProbeStatus() const { return probeStatus_; }
    const LineSpec& Spec() const { return spec_; }
    // Exchanges made so far on this line.
    uint64_t Exchanges() const { return exchanges_; }

    // Callbacks of the line table (handle to session).
    static void Progress(int line, const char* text, int value);
    static void Record(int line, const char* text, int value);

private:
    LineSpec spec_;
    int handle_ = 0;
    int scaleType_ = -1;
    int probeStatus_ = 0;
    uint64_t exchanges_ = 0;
    bool ranged_ = false;
    std::string message_;  // the last connection message of the library
    std::vector<unsigned char> binOut_;
    std::vector<char> textOut_;
};

// A few words for a failed exchange result: -2, -100 and the rest.
std::string DescribeResult(int result);

}  // namespace scalelink::tool
