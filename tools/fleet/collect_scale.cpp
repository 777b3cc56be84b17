#include "fleet/collect_scale.h"

#include "base/interrupt.h"
#include "base/messages.h"
#include "scale/master_data.h"
#include "scale/scale_session.h"

namespace scalelink::tool {

Outcome CollectScale(const LineSpec& line, const CollectOptions& o, const FleetSettings& fleet,
                     const std::function<void(uint64_t exchanges)>& progress)
{
    ScaleSession scale(line);
    std::string why;
    if (!o.db->AddScale(line.Label(), line.Address(), line.tags, why)) return {false, why};
    if (!OpenScale(scale, true, fleet, why)) return {false, why};
    client::ReportQuery query;
    query.from = o.first;
    query.to = o.last;
    query.everyNumber = o.everyNumber;
    query.selector = static_cast<int32_t>(o.selector);
    client::ReportCount counted;
    uint64_t lineCount = 0;
    AddCounts total;
    size_t complete = 0;
    for (const client::ReportName& report : o.reports) {
        ReportWriter writer(*o.db, report.type->code, std::string(report.name), line.Label(), line.Address(),
                            o.collection);
        std::string stored;
        const std::string prefix = "1," + std::to_string(o.selector) + ",";
        const bool ok = client::WalkReport(
            scale, report, query,
            [&](const client::ReportLine& l) {
                progress(counted.exchanges);
                return writer.Add({o.selector, l.reportIndex, l.record, std::string(l.part),
                                   prefix + std::to_string(l.reportIndex) + "," + std::string(l.columns)},
                                  stored);
            },
            counted, why);
        // What was read before a failure or a stop is kept.
        std::string flushed;
        const bool kept = writer.Flush(flushed);
        lineCount += writer.Committed();
        total.added += writer.Counts().added;
        total.changed += writer.Counts().changed;
        total.held += writer.Counts().held;
        if (ok && kept) {
            ++complete;
            continue;
        }
        std::string account = "kept " + Plural(writer.Committed(), "report line") + " of the " +
                              std::string(report.name);
        if (writer.Committed() > 0)
            account += " through index " + std::to_string(writer.LastIndex()) + ", record " +
                       std::to_string(writer.LastRecord());
        if (complete > 0) account += ", and " + Plural(complete, "report") + " before it whole";
        if (!stored.empty() || !kept) return {false, (stored.empty() ? flushed : stored) + "; " + account};
        if (interrupt::Stopping()) return {false, "interrupted: " + account};
        return {false, ProgramWords(why) + "; " + account};
    }
    const uint64_t exchanges = counted.exchanges, empty = counted.empty;
    return {true, Plural(lineCount, "report line") + " (" + std::to_string(total.added) + " new, " +
                      std::to_string(total.changed) + " changed, " + std::to_string(total.held) +
                      " held already) in " + Plural(exchanges, "exchange") + ", " + std::to_string(empty) +
                      " without a record"};
}

}  // namespace scalelink::tool
