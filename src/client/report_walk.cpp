#include "client/report_walk.h"

#include "commands/command_text.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "records/names.h"

#include <array>
#include <vector>

namespace scalelink::client {
namespace {

using catalogue::TypeName;

// The field of a report line (after the three prefix fields) that tells the
// line's part of its record: the ticket item, the discount label or the
// hour; -1 for the one-line records, -2 for the calendar slots, told by
// their order in the reply.
int PartField(int code)
{
    switch (code) {
    case 282: return 6;
    case 284: return 7;
    case 285: return 9;
    case 286:
    case 287: return 9;
    case 288: return 10;
    case 291: return 7;
    case 293:
    case 294:
    case 295: return -2;
    default: return -1;
    }
}

// Field n (from 0) of a comma-separated line.
std::string_view Field(std::string_view line, size_t n)
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = line.find(',', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return line.substr(at, line.find(',', at) - at);
}

// A report name whose retrieval runs report index r alone and asks for one
// record number at a time; empty when there is none.
std::string_view NameOfIndex(int r)
{
    for (const TypeName& n : catalogue::Names())
        if (n.type->kind == catalogue::TypeKind::Report && n.report.firstIndex == r && n.report.indexCount == 1 &&
            !n.report.singleStep)
            return n.name;
    return {};
}

// The report prefix the library puts before every report line of this line
// handle, read back from the lines an empty calendar reply gives: the prefix
// and five delimiters.
std::string LinePrefix(int handle)
{
    constexpr size_t kCalendarReplySize = 956;
    const RECTYPEINFO* calendar = RecordTypeInfo(293);
    std::array<unsigned char, kCalendarReplySize> zeros{};
    std::array<char, 2048> text{};
    if (calendar == nullptr || calendar->binToStr(zeros.data(), static_cast<uint32_t>(zeros.size()), text.data(),
                                                  static_cast<uint32_t>(text.size()), ",", handle) <= 0)
        return {};
    std::string_view first(text.data());
    first = first.substr(0, first.find('\r'));
    return std::string(first.substr(0, first.size() >= 5 ? first.size() - 5 : 0));
}

}  // namespace

bool FindReport(std::string_view name, ReportName& out)
{
    const catalogue::TypeInfo* type = catalogue::FindTypeByName(name);
    if (type == nullptr || type->kind != catalogue::TypeKind::Report) return false;
    // A code names the type's own name; a name may be the alias.
    for (bool separators : {false, true})
        for (const TypeName& n : catalogue::Names())
            if (n.type == type && SameName(n.name, name, separators)) {
                out = {n.name, type, n.report};
                return true;
            }
    for (const TypeName& n : catalogue::Names())
        if (n.type == type) {
            out = {n.name, type, n.report};
            return true;
        }
    return false;
}

bool WalkReport(Session& scale, const ReportName& report, const ReportQuery& query, const ReportSink& sink,
                ReportCount& count, std::string& error)
{
    const RECTYPEINFO* type = RecordTypeInfo(report.type->code);
    CMDHEADER header{};
    const std::string command = std::string(report.name) + ",READ GE";
    if (type == nullptr || type->strToBin == nullptr || CommandFromNames(command, header, ",") != 8) {
        error = "the library cannot read the " + std::string(report.name);
        return false;
    }
    const std::string selector = std::to_string(query.selector);
    std::string linePrefix = LinePrefix(scale.Handle());
    std::array<unsigned char, 4096> request{};
    const int partField = PartField(report.type->code);
    bool stopped = false;

    // The reply's lines as lines of the record.
    const auto deliver = [&](std::string_view text, int index, int64_t record) {
        size_t slot = 0;
        std::string part;
        for (size_t at = 0; at < text.size() && !stopped;) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view l = text.substr(at, end - at);
            at = end + 1;
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            if (l.empty()) continue;
            if (l.substr(0, linePrefix.size()) == linePrefix) l.remove_prefix(linePrefix.size());
            ++slot;
            // Part fields count from the line's start, prefix included.
            const std::string full = "1," + selector + "," + std::to_string(index) + std::string(l);
            part = partField == -2  ? std::to_string(slot)
                   : partField >= 0 ? std::string(Field(full, static_cast<size_t>(partField)))
                                    : std::string();
            ReportLine line;
            line.selector = query.selector;
            line.reportIndex = index;
            line.record = record;
            line.part = part;
            line.columns = l.starts_with(',') ? l.substr(1) : l;
            ++count.lines;
            if (!sink(line)) stopped = true;
        }
    };

    // The first request of an index goes through report retrieval, under a
    // name that runs that index alone, when there is one: the line's report
    // prefix then names the index, which the converters read (the discount
    // report lists all its items only under index 1). Over a range of one
    // number it makes one exchange and leaves the reply in the outputs, also
    // one for a higher number.
    const auto ask = [&](int index, int64_t number, bool firstOfIndex) {
        const std::string_view byName = firstOfIndex ? NameOfIndex(index) : std::string_view();
        ++count.exchanges;
        if (!byName.empty()) {
            const std::string n = std::to_string(number);
            const int result = scale.RunReport(header, byName, n + "," + n + ",0," + selector);
            linePrefix = LinePrefix(scale.Handle());
            return result;
        }
        std::string text = "1," + selector + "," + std::to_string(index) + "," + std::to_string(number);
        text.append(9, ',');
        const uint32_t size = static_cast<uint32_t>(type->recordSize);
        const int result =
            type->strToBin(text.c_str(), static_cast<uint32_t>(text.size()), request.data(), size, ",");
        return result < 0 ? result : scale.RunBinary(header, request.data(), 1, size);
    };

    const int first = report.run.firstIndex;
    for (int index = first; index - first < report.run.indexCount; ++index) {
        int64_t number = report.run.singleStep ? 1 : query.from;
        for (bool firstOfIndex = true; number <= query.to; firstOfIndex = false) {
            if (scale.Cancelled()) {
                error = "cancelled";
                return false;
            }
            const int result = ask(index, number, firstOfIndex && !report.run.singleStep);
            if (result < 0) {
                error = "reading the " + std::string(report.name) + " (index " + std::to_string(index) +
                        ", record " + std::to_string(number) + "): " + scale.Describe(result);
                return false;
            }
            const std::string_view text = scale.TextOut();
            if (report.run.singleStep) {
                if (text.empty()) ++count.empty;
                deliver(text, index, 1);
                break;
            }
            // Every record-indexed reply holds its record number at byte 4;
            // a reply without a record leaves the output zero.
            const int64_t record = static_cast<int32_t>(LoadU32(scale.BinOut() + 4));
            if (record == 0) {
                ++count.empty;
                if (!query.everyNumber) break;
                ++number;
                continue;
            }
            if (record < number) {
                error = "the " + std::string(report.name) + " answered record " + std::to_string(record) +
                        " to a request for record " + std::to_string(number);
                return false;
            }
            if (record > query.to) break;
            deliver(text, index, record);
            if (stopped) {
                error = "stopped";
                return false;
            }
            number = record + 1;
        }
        if (stopped) {
            error = "stopped";
            return false;
        }
    }
    return true;
}

}  // namespace scalelink::client
