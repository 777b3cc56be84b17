// ProcStrStream_Report: reads a sales report from a scale one report record
// per exchange, over the report's indexes and, within each, over record
// numbers. The record number of the next request comes from the reply text:
// field 3, the first field after the three-field report prefix.
#include "reports/report_retrieval.h"

#include "commands/caller_text.h"
#include "records/report_prefix.h"
#include "line/line_table.h"
#include "protocol/exchange.h"
#include "protocol/name_tables.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"
#include "records/number_text.h"
#include "records/token_list.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink {
namespace {

// Request texts have 13 fields: "1", selector, report index, record number
// and nine empty ones that no report converter reads.
constexpr int kEmptyRequestFields = 9;

void AppendNumber(std::string& out, int64_t value)
{
    char digits[kNumberTextMax];
    out.append(digits, FormatSigned(digits, value));
}

// "1", selector and report index joined by the delimiter. Kept whole: a long
// selector or delimiter makes a long prefix, never a cut one.
void BuildPrefix(std::string& out, std::string_view selector, int32_t index, std::string_view delimiter)
{
    out.assign("1");
    out.append(delimiter);
    out.append(selector);
    out.append(delimiter);
    AppendNumber(out, index);
}

// The report's text up to its zero byte, at most capacity bytes.
std::string_view ReplyText(std::span<const char> textOut)
{
    return TextWithin(textOut.data(), textOut.size());
}

}  // namespace

int RetrieveReport(const CMDHEADER& command, std::string_view reportName, std::string_view text,
                   std::span<unsigned char> binOut, std::span<char> textOut, int handle, const char* fieldDelimiter)
{
    const std::shared_ptr<CLine> line = FindLine(handle);
    if (!line) {
        // Another operation gives 0 before the line is needed.
        const int operation = OperationOf(command.wCtrl);
        return operation != kRead && operation != kReadGe ? 0 : -1;
    }
    return RetrieveReport(command, reportName, text, binOut, textOut, *line, fieldDelimiter);
}

int RetrieveReport(const CMDHEADER& command, std::string_view reportName, std::string_view text,
                   std::span<unsigned char> binOut, std::span<char> textOut, CLine& line, const char* fieldDelimiter)
{
    const int handle = line.GetHandle();
    const std::string_view delimiter(fieldDelimiter);
    const std::string_view parameterLine = text;
    CTokenList parameters(parameterLine, delimiter);
    std::array<unsigned char, kBufferSize> request{};

    const std::string_view name = reportName;
    const uint32_t indexCount = static_cast<uint32_t>(ReportIndexCountByName(name));
    const uint32_t firstIndex = static_cast<uint32_t>(FirstReportIndexByName(name));
    const bool singleStep = SingleStepByName(name) != 0;

    const int operation = OperationOf(command.wCtrl);
    const int64_t lower = ParseInteger(parameters.Field(0));
    int64_t upper;
    if (operation == kRead)
        upper = lower;
    else if (operation == kReadGe)
        upper = ParseInteger(parameters.Field(1));
    else
        return 0;

    const RECTYPEINFO* type = FindRecordType(command.wType);
    if (type == nullptr || type->strToBin == nullptr || type->binToStr == nullptr) return -1;

    const std::string_view selector = parameters.Field(3);
    const uint32_t size = static_cast<uint32_t>(type->recordSize);
    // A step of at least 1 keeps the record number moving.
    const int64_t step = type->recordsPerPacket > 0 ? type->recordsPerPacket : 1;
    std::string prefix;
    std::string requestText;
    std::string reply;
    CTokenList replyFields;
    int result = 0;
    uint64_t exchanges = 0;

    // Indexes are compared as unsigned 32-bit numbers.
    for (uint32_t index = firstIndex; index < firstIndex + indexCount; ++index) {
        const int32_t reportIndex = static_cast<int32_t>(index);
        result = 1;
        int64_t current = lower;
        if (singleStep) upper = lower + 1;
        while (result >= 0 && upper >= current) {
            if (!line.MayGoOn()) return kNoReply;

            BuildPrefix(prefix, selector, reportIndex, delimiter);
            SetReportPrefix(handle, prefix);

            requestText = prefix;
            requestText.append(delimiter);
            AppendNumber(requestText, current);
            for (int i = 0; i < kEmptyRequestFields; ++i) requestText.append(delimiter);
            const int converted = type->strToBin(requestText.c_str(), static_cast<uint32_t>(requestText.size()),
                                                 request.data(), size, fieldDelimiter);
            if (converted < 0) return converted;

            result = BinaryExchange(command, {request.data(), size}, 1, binOut, textOut, line, fieldDelimiter, true);

            char count[kNumberTextMax + 1];
            count[FormatUnsigned(count, ++exchanges)] = '\0';
            line.NotifyProgress(count);

            reply.assign(ReplyText(textOut));
            replyFields.Split(reply, delimiter);
            const int64_t next = ParseInteger(replyFields.Field(3));
            const int64_t following = next != 0 ? next + 1 : current + step;
            // A record number below the one asked would have the next request
            // ask again for what has been answered, and so on without end.
            if (result >= 0 && !singleStep && following <= current) return -1;
            bool accepted = result >= 0;
            if (operation == kReadGe && next > upper) accepted = false;
            if (accepted) line.NotifyRecord(reply.c_str(), static_cast<int>(reply.size()));

            current = following;
            if (result < 0 || singleStep) break;
        }
    }
    return result;
}

}  // namespace scalelink
