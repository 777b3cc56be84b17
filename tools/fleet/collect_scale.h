// The core of collect for one scale, for every front end that collects (the
// program's collect, the service's collect jobs and schedules): walks each
// report on the scale and adds its lines to the sales database.
#pragma once

#include "base/line_list.h"
#include "client/report_walk.h"
#include "fleet/parallel.h"
#include "state/report_db.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace scalelink::tool {

struct CollectOptions {
    std::vector<client::ReportName> reports;
    int64_t first = 1, last = client::kLastReportNumber, selector = 0;
    bool everyNumber = false;  // ask every number from first to last
    ReportDatabase* db = nullptr;
    int64_t collection = 0;  // from ReportDatabase::BeginCollection
};

// Collects o.reports from the scale of line; progress receives the
// exchanges so far. What was read before a failure or a stop is kept, and
// the outcome says how far it got.
Outcome CollectScale(const LineSpec& line, const CollectOptions& o, const FleetSettings& fleet,
                     const std::function<void(uint64_t exchanges)>& progress);

}  // namespace scalelink::tool
