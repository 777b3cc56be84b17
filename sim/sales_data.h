// The simulated scale's sales data: a reproducible set of report records for
// every report type and report index, and the answers to report requests.
//
// Every record is computed from the seed, the type, the report index and the
// record number, so two SalesData with the same config hold the same records
// and a test can build the replies it expects without asking the scale.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace scalelink::sim {

using Bytes = std::vector<unsigned char>;
struct Packet;
struct Answer;

struct SalesConfig {
    uint32_t seed = 1;
    int records = 5;                 // report records per type and report index
    std::set<uint16_t> layoutB{};    // two-layout types (282, 285, 288, 291) answered in layout B
};

class SalesData {
public:
    explicit SalesData(SalesConfig config);

    // True for the twelve report type codes.
    static bool IsReportType(uint16_t type);
    // The request size the scale expects of a report type; 0 for other codes.
    static uint16_t RequestSize(uint16_t type);

    // Record numbers held under the report index, ascending. The types whose
    // requests carry no record number (PLU sale and the calendar types) hold
    // one record, numbered 1. Only the report indexes that the report names
    // use hold records: 1 and 2 for type 283, 1 to 5 for 284, 1 to 4 for 290,
    // 1 for the others.
    std::vector<int32_t> RecordNumbers(uint16_t type, uint8_t index) const;

    // The reply record (in the type's reply layout) of that record number;
    // empty when the record does not exist.
    Bytes Record(uint16_t type, uint8_t index, int32_t record) const;

    // The scale's answer to a report request: the record with the asked
    // record number, or the next one above it; the error marker when there is
    // none, when the request is malformed, or for an index without records.
    Answer Respond(const Packet& request) const;

    bool LayoutB(uint16_t type) const { return config_.layoutB.count(type) != 0; }

private:
    const SalesConfig config_;
};

}  // namespace scalelink::sim
