// What the head-office tests share: simulated scales that count what they
// are asked per record type and operation, fleet files naming them, and
// generated PLU files.
#pragma once

#include "simulator/fleet.h"
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace scalelink::test {

constexpr uint16_t kPluType = 207;

// PLU lines with keys first..last; the price of key `changed` differs.
inline std::string PluFile(int first, int last, int changed = -1)
{
    std::string text;
    for (int key = first; key <= last; ++key)
        text += std::to_string(key) + ",2000001000017,101," + (key == changed ? "13.75" : "12.50") +
                ",0,0,1,20,10,0.250,1,0,1,Item " + std::to_string(key) + ",Generated,11.90,0,1,1,2,0,7,0,0\n";
    return text;
}

// Counts, per record type, the write requests and the records they carried,
// and every other request.
struct RequestCounts {
    std::mutex mutex;
    std::map<uint16_t, int> writes, written, deletes, others;
    void Watch(sim::Simulator& s)
    {
        s.SetRequestObserver([this](const std::vector<sim::Packet>& request, const sim::Bytes&) {
            std::lock_guard<std::mutex> lock(mutex);
            const sim::Packet& p = request.front();
            const int op = p.ctrl & 0x0F;
            if (p.type == sim::kProbeType) return;
            if (op == 0) {
                ++writes[p.type];
                for (const sim::Packet& q : request) written[p.type] += q.count;
            } else if (op == 1) {
                ++deletes[p.type];
            } else {
                ++others[p.type];
            }
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        writes.clear(), written.clear(), deletes.clear(), others.clear();
    }
    int Writes(uint16_t type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes[type];
    }
    int Written(uint16_t type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return written[type];
    }
    int Deletes(uint16_t type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return deletes[type];
    }
};

inline std::string LineOf(const sim::Simulator& s) { return LineOf(s.Port()); }

// A fleet file naming scale-1, scale-2... with the tag "all" and, for odd
// numbers, "odd".
inline std::string FleetFileFor(const std::vector<const sim::Simulator*>& scales)
{
    std::string text = "# generated\n";
    for (size_t i = 0; i < scales.size(); ++i)
        text += "scale-" + std::to_string(i + 1) + " " + LineOf(*scales[i]) + " all" + ((i + 1) % 2 ? ",odd" : "") +
                "\n";
    const std::string path = TempPath("fleet.txt");
    WriteFile(path, text);
    return path;
}

// Waits (bounded) until the scale has answered at least n requests.
inline bool WaitForRequests(const sim::Simulator& scale, int n)
{
    for (int i = 0; i < 1000 && scale.RequestCount() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return scale.RequestCount() >= n;
}

// Keys of a simulated scale's table.
inline std::vector<uint32_t> Keys(const sim::Simulator& s, uint16_t type)
{
    std::vector<uint32_t> keys;
    for (const auto& [key, record] : s.Records(type)) keys.push_back(key);
    return keys;
}

}  // namespace scalelink::test
