// scalelink sim: a simulated scale on this machine until interrupted.
#include "cli/arguments.h"
#include "base/messages.h"
#include "fleet/parallel.h"
#include "output/output.h"
#include "simulator/fleet.h"
#include "subcommands/commands.h"

#include "protocol/codes.h"
#include "protocol/name_tables.h"

#include <signal.h>

#include <cstdio>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink sim [--address A] [--port P] [--scales N] [--scale-type T]\n"
    "           [--memory-size BYTES] [--probe-status S] [--delay MS[:JITTER]]\n"
    "           [--fault F [--delay MS] [--segments N] [--fault-requests N]]\n"
    "           [--sales-seed N] [--sales-records N] [--layout-b REPORTS] [--verbose]\n"
    "\n"
    "Runs simulated scales until interrupted (Ctrl-C or SIGTERM), then stops\n"
    "cleanly. It prints \"listening on ADDRESS:PORT\" once connections are accepted.\n"
    "  --address A         IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port P            TCP port (default 5555; 0 picks a free one)\n"
    "  --scales N          N scales, 1 to 10000, on ports P to P+N-1, each with\n"
    "                      records, memory and sales data of its own (the scale\n"
    "                      on P+i has sales seed S+i); --port 0 finds N free ports\n"
    "  --delay MS[:JITTER] every reply waits MS milliseconds, plus or minus up to\n"
    "                      JITTER drawn from the sales seed (a shop network)\n"
    "  --scale-type T      scale type the probe reports, 0 to 255 (default 0)\n"
    "  --memory-size B     bytes of memory for memory blocks (default 65536)\n"
    "  --probe-status S    status byte of the probe replies (default 102)\n"
    "  --fault F           misbehave: no-reply, delay, split, bad-crc, error-marker,\n"
    "                      close-mid-reply\n"
    "  --delay MS          with the faults delay and split: their delay (default\n"
    "                      1000), in place of the delay of every reply\n"
    "  --segments N        pieces of a split reply (default 3)\n"
    "  --fault-requests N  misbehave for the next N requests only (default: all)\n"
    "  --sales-seed N      seed of the sales data: the same seed gives the same\n"
    "                      report records (default 1)\n"
    "  --sales-records N   report records per report type and report index, 0 to\n"
    "                      1000 (default 5; 0 answers every report request with\n"
    "                      the error marker)\n"
    "  --layout-b REPORTS  answer these two-layout reports in layout B: type codes\n"
    "                      or names joined by commas, from 282 \"Plu Sale Report\",\n"
    "                      285 \"Department Report\", 288 \"CheckOut Report\" and\n"
    "                      291 \"Vendor Report\"; \"all\" for the four\n"
    "  --verbose           print each request answered\n";

// The type codes that --layout-b accepts. ParseLayoutB checks each entry against this table and
// inserts the whole of it for "all".
const uint16_t kTwoLayoutTypes[] = {282, 285, 288, 291};

// Report names as a user types them: any letter case, "-" or "_" for a blank.
std::string NormalName(std::string_view name)
{
    // Works byte by byte and changes ASCII letters only. The ends are trimmed after "-" and "_"
    // have become blanks, so those go from the ends too: "CheckOut_Report-" gives "checkout
    // report".
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') c = ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Parses the --layout-b list into type codes. False with bad naming the first
// entry that is not a two-layout report.
bool ParseLayoutB(const std::string& list, std::set<uint16_t>& out, std::string& bad)
{
    size_t start = 0;
    // With "282,all" (7 characters) the first round takes "282" and sets start to 4; the second
    // finds no comma, takes "all" up to 7 and sets start to 8, which ends the loop. An empty list
    // makes one round with an empty entry and returns true with nothing added.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = NormalName(std::string_view(list).substr(start, end - start));
        // Moved on before the entry is looked at, because the continue statements below would
        // otherwise repeat the same entry for ever.
        start = end + 1;
        if (entry.empty()) continue;
        if (entry == "all") {
            out.insert(std::begin(kTwoLayoutTypes), std::end(kTwoLayoutTypes));
            continue;
        }
        int64_t code = -1;
        // A number from 0 to 65535 is taken as the code itself; anything else is looked up as a
        // name, already in lower case with blanks. An unknown name needs no test of its own, since
        // the table check below refuses every code that is not in it.
        if (!ParseNumber(entry, 0, 0xFFFF, code)) code = TypeCodeByName(entry);
        bool twoLayout = false;
        for (uint16_t t : kTwoLayoutTypes) twoLayout = twoLayout || code == t;
        if (!twoLayout) {
            // This is the entry after NormalName, so the message shows it in lower case. Entries
            // before it may already be in out, which the caller must not use after false.
            bad = entry;
            return false;
        }
        // The cast loses nothing: code has just been found equal to one of the 16-bit table
        // values.
        out.insert(static_cast<uint16_t>(code));
    }
    return true;
}

// Ties a word of --fault to the simulator's value for it.
struct FaultName {
    const char* name;
    sim::Fault fault;
};
// SimCommand searches this table for the exact word, so a new fault needs a row here as well as a
// line in the usage text.
const FaultName kFaults[] = {
    {"no-reply", sim::Fault::kNoReply},         {"delay", sim::Fault::kDelay},
    {"split", sim::Fault::kSplit},              {"bad-crc", sim::Fault::kBadCrc},
    {"error-marker", sim::Fault::kErrorMarker}, {"close-mid-reply", sim::Fault::kCloseMidReply},
};

// Indexed by what OperationOf takes from a packet's ctrl, which has to be 0 to 15. Values without
// a name have a numbered text, so that none of the 16 entries is a null pointer.
const char* kOperations[16] = {"WRITE",  "DELETE",   "READ",       "READ GE", "READ LE", "READ G",
                               "READ L", "READ ALL", "DELETE ALL", "op 9",    "op 10",   "op 11",
                               "op 12",  "op 13",    "op 14",      "op 15"};

// "#4 PLU READ GE, 1 record -> 1 record" for one request, after scale (the
// scale's ADDRESS:PORT and a blank when there are several).
void PrintRequest(const std::string& scale, int number, const std::vector<sim::Packet>& request,
                  const sim::Bytes& reply)
{
    // The last packet gives the type and operation for the whole request, while the record count
    // is summed over all packets. The request must hold at least one packet, as back() on an empty
    // vector is undefined.
    const sim::Packet& last = request.back();
    size_t records = 0;
    for (const sim::Packet& p : request) records += p.count;
    // A type without a name is printed by its number, for example "type 300".
    const char* name = TypeNameByCode(last.type);
    const std::string type = name != nullptr ? name : "type " + std::to_string(last.type);
    const char* operation = last.type == sim::kProbeType ? "probe" : kOperations[OperationOf(last.ctrl)];
    // Reply: status byte, then the packet; wCount at packet offset 3, wCtrl at 10.
    const unsigned count = reply.size() >= 13 ? reply[4] | reply[5] << 8 : 0;
    // Packet offset 10 is reply index 11 because of the status byte in front, low byte first: 0x01
    // then 0x02 gives 0x0201. Index 12 is the highest one read, hence the 13 bytes. A shorter
    // reply leaves count and ctrl at 0 and is printed as "ok, 0 records".
    const unsigned ctrl = reply.size() >= 13 ? reply[11] | reply[12] << 8 : 0;
    // The marker bit is not looked at for a probe, whose line therefore says "ok" whatever its
    // ctrl holds.
    const char* answer = (ctrl & sim::kErrorMarker) && last.type != sim::kProbeType ? "error" : "ok";
    std::fprintf(DataOut(), "%s#%d %s %s, %zu record%s in %zu packet%s -> %s, %u record%s\n", scale.c_str(),
                 number, type.c_str(), operation, records, records == 1 ? "" : "s", request.size(), request.size() == 1 ? "" : "s",
                 answer, count, count == 1 ? "" : "s");
    // Flushed for each request, so that a reader on a pipe sees the line at once and not when a
    // buffer fills.
    std::fflush(DataOut());
}

// MS or MS:JITTER, each 0 to 600000.
bool ParseDelay(const std::string& text, int64_t& ms, int64_t& jitter)
{
    // Without a colon, substr(0, npos) takes the whole text and the jitter stays 0: "200" gives
    // 200 and 0, "200:50" gives 200 and 50.
    const size_t colon = text.find(':');
    jitter = 0;
    return ParseNumber(text.substr(0, colon), 0, 600000, ms) &&
           (colon == std::string::npos || ParseNumber(text.substr(colon + 1), 0, 600000, jitter));
}

}  // namespace

// Works in stages whose order matters: every option is checked first, so a usage error starts
// nothing; then the signals are blocked, the fleet is started, faults and observers are attached,
// and only then is the listening line printed. After that the thread sleeps in sigwait until it is
// told to stop.
int SimCommand(int argc, char** argv)
{
    Arguments args("sim", kUsage);
    std::string address = "127.0.0.1", port = "5555", scales = "1", scaleType = "0", memory = "65536",
                probeStatus = "102", fault, delay, segments = "3", faultRequests = "-1", salesSeed = "1",
                salesRecords = "5", layoutB;
    bool verbose = false;
    args.Option("--address", &address);
    args.Option("--port", &port);
    args.Option("--scales", &scales);
    args.Option("--scale-type", &scaleType);
    args.Option("--memory-size", &memory);
    args.Option("--probe-status", &probeStatus);
    args.Option("--fault", &fault);
    args.Option("--delay", &delay);
    args.Option("--segments", &segments);
    args.Option("--fault-requests", &faultRequests);
    args.Option("--sales-seed", &salesSeed);
    args.Option("--sales-records", &salesRecords);
    args.Option("--layout-b", &layoutB);
    args.Flag("--verbose", &verbose);
    if (int rc = args.Parse(argc, argv, 0, 0); rc >= 0) return rc;

    // The 1000 ms are the default of the faults only: without --delay they go into the
    // misbehaviour but not into config, so ordinary replies do not wait.
    int64_t portN, scalesN, typeN, memoryN, statusN, delayN = 1000, jitterN = 0, segmentsN, requestsN;
    if (!ParseNumber(port, 0, 65535, portN)) return args.UsageError("--port is 0 to 65535");
    if (!ParseNumber(scales, 1, 10000, scalesN)) return args.UsageError("--scales is 1 to 10000");
    // The scales take consecutive ports, so the last one has to fit as well: port 65000 with 536
    // scales ends at 65535 and passes, with 537 it is refused. Port 0 is exempt because the ports
    // are then picked at start.
    if (portN != 0 && portN + scalesN - 1 > 65535) return args.UsageError("--port + --scales - 1 is above 65535");
    if (!ParseNumber(scaleType, 0, 255, typeN)) return args.UsageError("--scale-type is 0 to 255");
    if (!ParseNumber(memory, 0, 1 << 30, memoryN)) return args.UsageError("--memory-size is 0 to 1073741824");
    if (!ParseNumber(probeStatus, 0, 255, statusN)) return args.UsageError("--probe-status is 0 to 255");
    // The faults delay and split take --delay as their own delay.
    const bool faultDelay = fault == "delay" || fault == "split";
    // Jitter belongs to the delay of every reply, so "200:50" is refused with the faults delay and
    // split, while "200" or "200:0" is accepted.
    if (!delay.empty() && (!ParseDelay(delay, delayN, jitterN) || (faultDelay && jitterN != 0)))
        return args.UsageError(faultDelay ? "--delay is 0 to 600000 ms"
                                          : "--delay is MS or MS:JITTER, each 0 to 600000 ms");
    if (!ParseNumber(segments, 1, 1000, segmentsN)) return args.UsageError("--segments is 1 to 1000");
    // The default of -1 stands for no limit; a number given by the user is how many requests the
    // fault lasts.
    if (!ParseNumber(faultRequests, -1, 1 << 30, requestsN)) return args.UsageError("--fault-requests is -1 or more");
    int64_t seedN, salesRecordsN;
    if (!ParseNumber(salesSeed, 0, 0xFFFFFFFF, seedN)) return args.UsageError("--sales-seed is 0 to 4294967295");
    if (!ParseNumber(salesRecords, 0, 1000, salesRecordsN)) return args.UsageError("--sales-records is 0 to 1000");
    std::set<uint16_t> layoutBTypes;
    std::string badReport;
    if (!ParseLayoutB(layoutB, layoutBTypes, badReport))
        return args.UsageError("--layout-b: \"" + badReport + "\" is not a two-layout report (282, 285, 288, 291)");
    sim::Misbehaviour misbehaviour;
    if (!fault.empty()) {
        // Stays null when no row matches, which is how an unknown word is told apart. The numbers
        // put into the misbehaviour below have passed their range checks, so the casts to int keep
        // their values.
        const FaultName* found = nullptr;
        for (const FaultName& f : kFaults)
            if (fault == f.name) found = &f;
        if (found == nullptr) return args.UsageError("unknown fault \"" + fault + "\"");
        misbehaviour = {found->fault, static_cast<int>(delayN), static_cast<int>(segmentsN),
                        static_cast<int>(requestsN)};
    }

    // The signals are taken by sigwait below; blocked before the simulator's
    // threads start, so that they inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sigwait needs the signals blocked in this thread as well; otherwise Ctrl-C would end the
    // process before the fleet is stopped and the totals are printed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Config config;
    config.address = address;
    // The casts here rely on the ranges checked above, such as 0 to 65535 for the port and 0 to
    // 4294967295 for the seed.
    config.port = static_cast<uint16_t>(portN);
    config.scaleType = static_cast<uint16_t>(typeN);
    config.probeStatus = static_cast<uint8_t>(statusN);
    config.memorySize = static_cast<uint32_t>(memoryN);
    config.salesSeed = static_cast<uint32_t>(seedN);
    config.salesRecords = static_cast<int>(salesRecordsN);
    config.salesLayoutB = layoutBTypes;
    config.recordPackets = false;  // nothing reads them back
    // --delay has one of two meanings. Here it slows every reply; with the faults delay and split
    // it is already in the misbehaviour and must not be added a second time.
    if (!delay.empty() && !faultDelay) {
        config.replyDelayMs = static_cast<int>(delayN);
        config.replyJitterMs = static_cast<int>(jitterN);
    }
    // Ties the jitter to --sales-seed, so one option repeats both the sales data and the delays
    // drawn.
    config.delaySeed = config.salesSeed;
    const int count = static_cast<int>(scalesN);
    // A listening socket and one per connection for each scale, and a thread
    // per connection.
    if (count > 1) PrepareForManyConnections();
    sim::SimulatorFleet fleet(config, count);
    if (!fleet.Start()) {
        PrintError("sim", ("cannot listen on " + address + ":" + port +
                           (count > 1 ? " and the " + scales + " ports from there" : std::string()))
                              .c_str());
        return 1;
    }
    // One request number and its mutex for the whole fleet, so the numbers run on across the
    // scales. Each observer holds a copy of the pointer, which keeps the pair alive as long as any
    // of them. The int starts at 0 and is raised before printing, so the first request is #1.
    auto counter = std::make_shared<std::pair<std::mutex, int>>();
    for (int i = 0; i < count; ++i) {
        sim::Simulator& scale = fleet.Scale(i);
        if (!fault.empty()) scale.SetMisbehaviour(misbehaviour);
        if (!verbose) continue;
        // Uses the port the fleet reports, not the one asked for, so it is also right with --port
        // 0. A single scale needs no label.
        const std::string label = count > 1 ? address + ":" + std::to_string(fleet.Port(i)) + " " : "";
        scale.SetRequestObserver([counter, label](const std::vector<sim::Packet>& request, const sim::Bytes& reply) {
            // Held over both the counting and the printing, so that lines from several scales
            // appear whole and in the order of their numbers.
            std::lock_guard<std::mutex> lock(counter->first);
            PrintRequest(label, ++counter->second, request, reply);
        });
    }
    // Printed after the faults and observers are attached, so a client that waits for this line
    // meets scales that are fully set up.
    if (count == 1)
        std::fprintf(DataOut(), "scalelink sim: listening on %s:%u (scale type %d); Ctrl-C stops it\n",
                     address.c_str(), fleet.Port(0), static_cast<int>(typeN));
    else
        std::fprintf(DataOut(),
                     "scalelink sim: listening on %s:%u to %s:%u (%d scales, scale type %d); Ctrl-C stops it\n",
                     address.c_str(), fleet.Port(0), address.c_str(), fleet.Port(count - 1), count,
                     static_cast<int>(typeN));
    // Without this, a script reading through a pipe could wait for the line while this thread
    // already sleeps in sigwait.
    std::fflush(DataOut());

    int signal = 0;
    // Either signal leads to the same stop, so its number is not looked at.
    sigwait(&stopSignals, &signal);
    // Stopped before the totals are read, so that they cover the whole run.
    fleet.Stop();
    std::fprintf(stderr, "scalelink sim: stopped after %d requests on %d connections\n", fleet.RequestCount(),
                 fleet.ConnectionCount());
    return 0;
}

}  // namespace scalelink::tool
