// The core of sync for one scale, for every front end that syncs (the
// program's sync, the service's sync jobs and schedules): brings the scale
// to hold exactly a file's records of a type, sending only what differs from
// what the state store knows the scale holds, after a cheap check that the
// scale still holds what the store says.
#pragma once

#include "base/line_list.h"
#include "fleet/parallel.h"
#include "fleet/record_digests.h"
#include "input/converter_table.h"
#include "input/text_file.h"
#include "state/state_store.h"

#include <cstdint>
#include <functional>
#include <string>

namespace scalelink::tool {

struct SyncOptions {
    const ConverterEntry* type = nullptr;
    const TextFile* file = nullptr;
    const FileRecords* records = nullptr;
    std::string delimiter;
    bool remove = false, verify = false, force = false, dryRun = false, wait = false;
    int64_t maxDelete = -1;  // -1: a tenth of what the scale holds, at least 10
    StateStore* state = nullptr;
};

// Holds the store's lease on a scale for the life of a sync.
class ScaleLease {
public:
    ScaleLease(StateStore& state, std::string scale) : state_(state), scale_(std::move(scale)) {}
    ~ScaleLease();
    ScaleLease(const ScaleLease&) = delete;
    ScaleLease& operator=(const ScaleLease&) = delete;
    // Takes the lease; with wait, polls until the holder lets go (or a stop).
    bool Take(bool wait, std::string& error);

private:
    StateStore& state_;
    std::string scale_;
    bool held_ = false;
};

// Syncs one scale; plan receives a dry run's lines ("NAME write KEY"),
// progress (done, total) the records written and deleted so far. Stops
// before the next request once interrupt::Stopping().
Outcome SyncScale(const LineSpec& line, const SyncOptions& o, const FleetSettings& fleet, std::string& plan,
                  const std::function<void(uint64_t, uint64_t)>& progress);

}  // namespace scalelink::tool
