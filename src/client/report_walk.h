// Sales reports read record by record: each index of a report is walked with
// READ GE from the first number asked, continuing from the number each reply
// carries, and ends at its first reply without a record. One exchange per
// record plus one per report index; the Plu Sale and the calendar reports
// come in one exchange per index.
#pragma once

#include "client/session.h"
#include "protocol/catalogue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace scalelink::client {

inline constexpr int64_t kLastReportNumber = 9999999;

// A report by name: the name as the name table spells it, its type and the
// indexes its retrieval reads.
struct ReportName {
    std::string_view name;
    const catalogue::TypeInfo* type = nullptr;
    catalogue::ReportRun run;
};

// The report named name (any letter case, "-", "_" or " " alike) or by its
// type code (the name the name table gives for it); false when none is.
bool FindReport(std::string_view name, ReportName& out);

struct ReportQuery {
    int64_t from = 1;                  // first record number asked
    int64_t to = kLastReportNumber;    // last record number taken
    bool everyNumber = false;          // ask every number up to to, past empty replies
    int32_t selector = 0;
};

// One line of a report reply.
struct ReportLine {
    int32_t lead = 1;
    int32_t selector = 0;
    int32_t reportIndex = 0;
    int64_t record = 0;      // the record number the reply carries (1 for the one-exchange reports)
    std::string_view part;   // the ticket item, discount label, hour or calendar slot the line shows; empty for one-line records
    std::string_view columns;  // the line after its prefix, fields at ","
};

struct ReportCount {
    uint64_t lines = 0;
    uint64_t exchanges = 0;
    uint64_t empty = 0;  // replies without a record
};

// Takes one line; false stops the walk.
using ReportSink = std::function<bool(const ReportLine& line)>;

// Reads the report over every index of its run. True at the end of every
// index; false with error set on a failed exchange, a reply that answers
// another number, a cancel or a sink that stopped (error "stopped").
bool WalkReport(Session& scale, const ReportName& report, const ReportQuery& query, const ReportSink& sink,
                ReportCount& count, std::string& error);

}  // namespace scalelink::client
