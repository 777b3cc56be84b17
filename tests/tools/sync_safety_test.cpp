// sync against what a head office meets: scales changed behind the state
// store, files that would empty a scale, replies lost after a write reached
// the scale, a store that cannot commit, two syncs of one scale at once, and
// the program killed at random points of large syncs. After each, the scale
// holds exactly the file.
#include "db_target.h"
#include "head_office_support.h"
#include "state/sha256.h"
#include "state/state_store.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;
namespace tool = scalelink::tool;

// PLU lines first..last at price, named "Item KEY".
std::string Plus(int first, int last, const std::string& price)
{
    // Only the key, the price and the name, which repeats the key, vary between lines. Two calls
    // with one key and different prices therefore give records that differ, and the same arguments
    // give the same bytes.
    std::string text;
    for (int key = first; key <= last; ++key)
        text += std::to_string(key) + ",2000001000017,101," + price + ",0,0,1,20,10,0.250,1,0,1,Item " +
                std::to_string(key) + ",Generated,11.90,0,1,1,2,0,7,0,0\n";
    return text;
}

// The records a file's lines make, by key: what a scale holding exactly the
// file holds.
std::map<uint32_t, sim::Bytes> RecordsOf(const std::string& text)
{
    // Each line goes through the library's own StrToBinPlu, which must fill all 424 bytes. A line
    // that fails is reported but still stored, so the comparison that follows fails too.
    // std::stoul stops at the first comma, so "46,2000001000017,..." is filed under 46. If a key
    // came twice, the later line would replace the earlier one.
    std::map<uint32_t, sim::Bytes> out;
    for (const std::string& line : Lines(text)) {
        sim::Bytes bin(424);
        EXPECT_EQ(StrToBinPlu(line.c_str(), static_cast<uint32_t>(line.size()), bin.data(), 424, ","), 424) << line;
        out[static_cast<uint32_t>(std::stoul(line))] = bin;
    }
    return out;
}

// Keys where two tables differ (held by one only, or with other bytes); the
// first few are named.
std::string Differences(const std::map<uint32_t, sim::Bytes>& a, const std::map<uint32_t, sim::Bytes>& b)
{
    // The first pass finds keys that b lacks or holds with other bytes, the second those that only
    // b holds. The count test comes before at(), which would throw on a missing key. The set keeps
    // the keys in ascending order and counts each once.
    std::set<uint32_t> keys;
    for (const auto& [k, r] : a)
        if (!b.count(k) || b.at(k) != r) keys.insert(k);
    for (const auto& [k, r] : b)
        if (!a.count(k)) keys.insert(k);
    // The count covers every differing key, while the loop below names only the lowest ten. With
    // 100 differences the text begins "100 keys differ:" and lists ten keys, which keeps a failure
    // among 10,000 records readable.
    std::string text = keys.empty() ? "" : std::to_string(keys.size()) + " keys differ:";
    int shown = 0;
    for (uint32_t k : keys)
        if (shown++ < 10) text += " " + std::to_string(k);
    return text;
}

// Opens the store a second time, apart from the program under test, and reads what it has on
// record for one scale's PLU table. Failures are reported without stopping the caller, which then
// goes on with whatever the map holds. The scale must be named as the store knows it, which
// Case::Name() provides.
std::map<uint32_t, tool::RecordDigest> StoreOf(const std::string& state, const std::string& scale, bool& known)
{
    tool::StateStore store;
    std::string error;
    std::map<uint32_t, tool::RecordDigest> held;
    EXPECT_TRUE(store.Open(state, error)) << error;
    EXPECT_TRUE(store.Load(scale, kPluType, known, held, error)) << error;
    return held;
}

// Every record the scale holds is in the store, settled alike or in doubt:
// nothing reached the scale unrecorded.
void ExpectStoreCoversScale(const std::string& state, const std::string& scaleName, const sim::Simulator& scale)
{
    // The flag is needed only to call StoreOf; the check rests on the records alone.
    bool known = false;
    const auto held = StoreOf(state, scaleName, known);
    // The check runs one way, from scale to store. A key that the store has and the scale lacks
    // passes, because a sync may note a record before it is sent. The assertions leave only this
    // function, so the calling test carries on after a failure.
    for (const auto& [key, record] : scale.Records(kPluType)) {
        const auto it = held.find(key);
        ASSERT_NE(it, held.end()) << "key " << key << " on the scale, not in the store";
        // An empty digest marks a record in doubt, for which being listed is enough. Any other
        // digest must be the SHA-256 of exactly the bytes the scale holds.
        if (!it->second.empty()) {
            ASSERT_EQ(it->second, tool::Sha256(std::string(record.begin(), record.end()))) << "key " << key;
        }
    }
}

// A peer between the program and a simulated scale: it passes every byte on,
// but for the first write request whose first record has the chosen key it
// lets the scale store the records, then closes the line instead of passing
// the reply on: a reply lost after the write reached the scale.
class ReplyDropper {
public:
    // target is the port of the simulated scale. key must be the first key of a request, since
    // Relay looks at no other record in the packet.
    ReplyDropper(uint16_t target, uint32_t key) : target_(target), key_(key) {}
    ~ReplyDropper()
    {
        // The thread polls the listener, so it is joined before the socket is closed. Both loops
        // wake at least every 50 ms to look at stop_, which keeps the join short when the line is
        // idle.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    bool Start()
    {
        // The address asks for port 0, so the system picks a free port and getsockname reads it
        // back. The socket is listening and port_ is set before the thread starts, so a client may
        // connect as soon as Start returns true.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    uint16_t Port() const { return port_; }
    int Dropped() const { return dropped_; }
    // Drops from now on (once).
    void Arm() { armed_ = true; }

private:
    void Serve()
    {
        // Connections are served one after another on this thread. A second client waits in the
        // listen queue until Relay returns.
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client >= 0) Relay(client);
        }
    }
    void Relay(int client)
    {
        const int scale = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (connect(scale, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(client), close(scale);
            return;
        }
        // Holds client bytes that do not yet make a whole packet, since one recv may bring part of
        // a packet or several. It serves only to inspect the requests: the bytes are sent on from
        // buffer as they came.
        std::vector<unsigned char> request;
        // Once set it stays set for the connection, so the next bytes from the scale are the ones
        // held back.
        bool drop = false;
        unsigned char buffer[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {scale, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents != 0) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.insert(request.end(), buffer, buffer + n);
                // Whole packets: start byte, wLength, ..., wType at 8, wCtrl at 10, records at 15.
                while (request.size() >= 3 && request.size() >= size_t(request[1] | request[2] << 8) + 9u) {
                    // The length field is little-endian and leaves out 9 bytes of the packet: a
                    // wLength of 0x0010 means 16 + 9 = 25 bytes in all. The loop condition has
                    // made sure that many are present, so the header bytes read next exist.
                    const size_t total = size_t(request[1] | request[2] << 8) + 9u;
                    const unsigned type = request[8] | request[9] << 8, op = request[10] & 0x0F;
                    // A packet needs at least 19 bytes to hold the four key bytes at 15 to 18.
                    // Testing dropped_ limits the loss to one, so a client that connects again is
                    // relayed normally.
                    if (armed_ && dropped_ == 0 && type == kPluType && op == 0 && total >= 19) {
                        // The key is little-endian: 46 arrives as 2E 00 00 00. The top byte is
                        // cast before its shift because it would otherwise be a signed int, which
                        // a value of 128 or more would overflow.
                        const uint32_t key = request[15] | request[16] << 8 | request[17] << 16 |
                                             static_cast<uint32_t>(request[18]) << 24;
                        drop = drop || key == key_;
                    }
                    request.erase(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(total));
                }
                // The request goes on even when drop has just been set, since the scale has to
                // store the records for the test to mean anything. MSG_NOSIGNAL turns a closed
                // peer into an error return; without it SIGPIPE could end the whole test program.
                if (send(scale, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
            }
            if (p[1].revents != 0) {
                const ssize_t n = recv(scale, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                // A reply to read shows that the scale has dealt with the request. The drop is
                // counted before the sockets close, so a client that has seen its line end finds
                // Dropped() already raised.
                if (drop) {
                    ++dropped_;
                    break;
                }
                if (send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
            }
        }
        close(client);
        close(scale);
    }

    uint16_t target_;
    uint32_t key_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // The test thread sets or reads these while the relay thread runs, hence the atomics. The
    // plain members are settled before the thread starts.
    std::atomic<bool> stop_{false}, armed_{false};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

// One simulated scale with its own state store and PLU file, so that tests and loop rounds share
// nothing. Sync writes the file, clears the counts and runs the program, so the counts afterwards
// belong to that run alone.
struct Case {
    sim::Simulator scale;
    RequestCounts counts;
    std::string state = DbTarget("state.db"), file = TempPath("plu.txt");
    explicit Case(const sim::Config& config = {}) : scale(config)
    {
        // Watching starts before the scale does, so no request goes uncounted.
        counts.Watch(scale);
        EXPECT_TRUE(scale.Start());
    }
    ~Case()
    {
        // The scale is stopped while counts still exists: counts is declared after scale and so is
        // destroyed before it. The -wal and -shm files are those SQLite keeps beside a database.
        scale.Stop();
        for (const std::string& p : {state, state + "-wal", state + "-shm", file}) std::remove(p.c_str());
    }
    std::string Name() const { return "127.0.0.1:" + std::to_string(scale.Port()); }
    std::vector<std::string> Args(const std::string& text, std::vector<std::string> extra = {},
                                  const std::string& command = "sync")
    {
        // Building the arguments replaces the file's contents as a side effect. Two argument lists
        // from one Case therefore name the same file, and the later text wins.
        WriteFile(file, text);
        std::vector<std::string> args = {command, "PLU", file, "--line", LineOf(scale), "--state", state};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ToolResult Sync(const std::string& text, std::vector<std::string> extra = {}, const ToolOptions& options = {})
    {
        const auto args = Args(text, std::move(extra));
        counts.Clear();
        return RunTool(args, options);
    }
};

// A scale changed behind the store's back: each sync checks the scale first,
// and a difference makes it compare in full and write what differs.
TEST(SyncDrift, AScaleChangedBehindTheStoreIsBroughtBackToTheFile)
{
    const std::string a = Plus(1, 100, "12.50");
    const auto expected = RecordsOf(a);
    struct Change {
        const char* what;
        std::function<void(Case&)> make;
        int written;  // records the next sync writes
    };
    const std::vector<Change> changes = {
        {"a PLU pushed with the program",
         [](Case& c) { EXPECT_EQ(RunTool(c.Args(Plus(50, 50, "5.00"), {}, "push")).rc, 0); }, 1},
        {"delete PLU --all",
         [](Case& c) {
             EXPECT_EQ(RunTool({"delete", "PLU", "--all", "--line", LineOf(c.scale), "--state", c.state}).rc, 0);
         },
         100},
        {"cleared at the counter", [](Case& c) { c.scale.ClearTables(); }, 100},
        {"the highest PLU changed at the counter",
         [](Case& c) {
             sim::Bytes r = c.scale.Records(kPluType).at(100);
             r[20] = 'X';
             c.scale.PutRecord(kPluType, r);
         },
         1},
        {"a PLU added at the counter below the lowest and above the highest",
         [](Case& c) {
             // Copies record 1 under keys outside 1 to 100 by rewriting its first four bytes,
             // little-endian: 5000 is 0x1388, stored as 88 13 00 00. The next sync has only to
             // delete these two, so no written record is expected.
             for (uint32_t key : {0u, 5000u}) {
                 sim::Bytes r = c.scale.Records(kPluType).at(1);
                 for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<unsigned char>(key >> (8 * i));
                 c.scale.PutRecord(kPluType, r);
             }
         },
         0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A new scale and store for each change, so that one change cannot hide the effect of
        // another.
        Case c;
        ToolResult r = c.Sync(a, {"--delete"});
        ASSERT_EQ(r.rc, 0) << r.err;
        change.make(c);
        r = c.Sync(a, {"--delete"});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(c.counts.Written(kPluType), change.written) << r.err;
        EXPECT_EQ(Differences(c.scale.Records(kPluType), expected), "") << r.err;
        // And then the check finds nothing to do.
        r = c.Sync(a, {"--delete"});
        // The scale and the store agree again by now, so a third sync of the same file must cost
        // only the check and write or delete nothing.
        EXPECT_EQ(c.counts.Written(kPluType) + c.counts.Deletes(kPluType), 0) << r.err;
        EXPECT_NE(r.err.find("0 PLU records written, 0 deleted in 6 exchanges (5 of them the check)"),
                  std::string::npos)
            << r.err;
    }
}

TEST(SyncDrift, AReplacementScaleAtTheSameNameIsAnUnknownScale)
{
    sim::Simulator first, second;
    ASSERT_TRUE(first.Start() && second.Start());
    const std::string fleet = TempPath("fleet.txt"), file = TempPath("plu.txt"), state = DbTarget("state.db");
    WriteFile(file, Plus(1, 30, "12.50"));
    // The fleet name shop-1 stays while its line moves to the second, empty scale. The store
    // already has 30 records under that name, and a sync that relied on them would leave the
    // second scale empty.
    for (const sim::Simulator* s : {&first, &second}) {
        WriteFile(fleet, "shop-1 " + LineOf(*s) + "\n");
        const ToolResult r = RunTool({"sync", "PLU", file, "--fleet", fleet, "--state", state});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(Differences(s->Records(kPluType), RecordsOf(ReadFile(file))), "") << r.err;
    }
    for (const std::string& p : {fleet, file, state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
}

TEST(SyncGuards, DeletionsPastTheGuardsAreRefusedBeforeAnyChange)
{
    Case c;
    const std::string all = Plus(1, 100, "12.50");
    // Puts 100 records on the scale and in the store. A file of keys 1 to 80 then means 20
    // deletions, which the limits of 10 and 19 refuse and the limit of 20 further down allows.
    ASSERT_EQ(c.Sync(all).rc, 0);
    struct Refused {
        std::string text;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Refused> refused = {
        {"", {"--delete"}, "the file holds no record, and --delete would empty the scale's PLU table (100 PLU records)"},
        {Plus(1, 80, "12.50"), {"--delete"}, "would delete 20 PLU records of 100 on the scale, more than --max-delete 10"},
        {Plus(1, 80, "9.00"), {"--delete", "--max-delete", "19"}, "more than --max-delete 19"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        const ToolResult got = c.Sync(r.text, r.extra);
        EXPECT_EQ(got.rc, 1);
        EXPECT_NE(got.err.find(r.message), std::string::npos) << got.err;
        // The file at 9.00 would also change 80 prices. No write at all shows that the guard acts
        // before the first change, not merely before the deletions.
        EXPECT_EQ(c.counts.Writes(kPluType) + c.counts.Deletes(kPluType), 0);
        EXPECT_EQ(Differences(c.scale.Records(kPluType), RecordsOf(all)), "");
    }
    ToolResult r = c.Sync(Plus(1, 80, "12.50"), {"--delete", "--max-delete", "20"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.scale.Records(kPluType).size(), 80u);
    // An empty file would remove all 80 remaining records, which the guards refuse by default;
    // --force lets it through.
    r = c.Sync("", {"--delete", "--force"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(c.scale.Records(kPluType).empty());
}

TEST(SyncGuards, ADryRunPrintsWhatWouldChangeAndChangesNothing)
{
    Case c;
    ASSERT_EQ(c.Sync(Plus(1, 20, "12.50")).rc, 0);
    const auto before = c.scale.Records(kPluType);
    // Against keys 1 to 20 at 12.50, keys 1 and 2 change price, 3 to 15 stay as they are, 30 is
    // new and 16 to 20 are gone: three writes and five deletions.
    const std::string next = Plus(1, 2, "9.00") + Plus(3, 15, "12.50") + Plus(30, 30, "1.00");
    ToolResult r = c.Sync(next, {"--delete", "--dry-run"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string name = c.Name();
    std::string plan;
    for (const char* line : {"write 1", "write 2", "write 30", "delete 16", "delete 17", "delete 18", "delete 19",
                             "delete 20"})
        plan += name + " " + line + "\n";
    EXPECT_EQ(r.out, plan);
    EXPECT_NE(r.err.find("would write 3 PLU records and delete 5; nothing changed"), std::string::npos) << r.err;
    EXPECT_EQ(c.counts.Writes(kPluType) + c.counts.Deletes(kPluType), 0);
    EXPECT_EQ(Differences(c.scale.Records(kPluType), before), "");
    // The store is as it was: the real run does what the dry run said.
    r = c.Sync(next, {"--delete"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.counts.Written(kPluType), 3);
    EXPECT_EQ(c.counts.Deletes(kPluType), 5);
    EXPECT_EQ(Differences(c.scale.Records(kPluType), RecordsOf(next)), "");
}

// Keys 46-54 reach the scale at 5.00 but their reply is lost; a sync back to
// the first file must send them again, --verify or not.
TEST(SyncWriteAhead, RecordsOfARequestWhoseReplyIsLostAreSentAgain)
{
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "--verify" : "plain");
        Case c;
        // PLUs go nine to a request, so five requests carry keys 1 to 45 and the sixth begins with
        // 46. A key inside a request, such as 47, would never match. The peer is declared after
        // the Case, so its thread ends before the scale is stopped.
        ReplyDropper peer(c.scale.Port(), 46);
        ASSERT_TRUE(peer.Start());
        const std::string line = "n:127.0.0.1:" + std::to_string(peer.Port());
        const std::string first = Plus(1, 100, "12.50"), changed = Plus(1, 100, "5.00");
        auto sync = [&](const std::string& text) {
            WriteFile(c.file, text);
            std::vector<std::string> args = {"sync", "PLU", c.file, "--line", line, "--state", c.state};
            if (verify) args.push_back("--verify");
            c.counts.Clear();
            return RunTool(args);
        };
        ToolResult r = sync(first);
        ASSERT_EQ(r.rc, 0) << r.err;
        // Armed only now, because the first sync also sends a request that begins with key 46 and
        // has to succeed.
        peer.Arm();
        r = sync(changed);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(peer.Dropped(), 1);
        EXPECT_NE(r.err.find("45 of 100 PLU records written"), std::string::npos) << r.err;
        EXPECT_EQ(c.scale.Records(kPluType).at(54), RecordsOf(changed).at(54)) << "the write reached the scale";
        r = sync(first);
        ASSERT_EQ(r.rc, 0) << r.err;
        // The 45 confirmed records are at 5.00 and must go back, and so must the nine whose reply
        // was lost: 45 + 9 = 54. Keys 55 to 100 were never sent at the new price. A count of 45
        // would mean the store had taken the lost request as not done.
        EXPECT_EQ(c.counts.Written(kPluType), 54) << r.err;
        EXPECT_EQ(Differences(c.scale.Records(kPluType), RecordsOf(first)), "") << r.err;
    }
}

TEST(SyncStore, AStoreThatCannotCommitEndsTheSyncBeforeItsNextRequest)
{
    // The limit is on the size of the files this process writes: a server's
    // commits pass through none.
    if (OnPostgres()) GTEST_SKIP() << "an SQLite file's size limit; no such limit on a PostgreSQL server";
    Case c;
    const std::string text = Plus(1, 10000, "12.50");
    // The store may grow to 256 KiB: far less than 10,000 records need.
    const ToolResult r = c.Sync(text, {}, {.fileSizeLimit = 256 * 1024});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("state store: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the sync stopped before its next request"), std::string::npos) << r.err;
    // The sync must stop partway, and what did reach the scale must already be in the store,
    // settled or in doubt. That holds only if the store commits a request's records before the
    // request is sent.
    const size_t reached = c.scale.Records(kPluType).size();
    EXPECT_LT(reached, 10000u);
    ExpectStoreCoversScale(c.state, c.Name(), c.scale);

    // Without the size limit the same store has to be usable again and carry the sync to its end.
    const ToolResult again = c.Sync(text);
    ASSERT_EQ(again.rc, 0) << again.err;
    EXPECT_EQ(Differences(c.scale.Records(kPluType), RecordsOf(text)), "");
}

TEST(SyncLease, ASecondSyncOfAScaleRefusesOrWaits)
{
    Case c;
    // The delay stretches the first sync, about 167 requests for 1,500 records, so that it is
    // still running when the second one tries the same scale.
    c.scale.SetMisbehaviour({sim::Fault::kDelay, 3, 0, -1});
    const std::string one = TempPath("one.txt"), two = TempPath("two.txt");
    WriteFile(one, Plus(1, 1500, "12.50"));
    WriteFile(two, Plus(1, 1500, "7.00"));
    const auto args = [&](const std::string& file, std::vector<std::string> extra = {}) {
        std::vector<std::string> a = {"sync", "PLU", file, "--line", LineOf(c.scale), "--state", c.state};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    ToolRun first(args(one));
    // Twenty requests show that the first sync is under way before the second starts. Without this
    // wait either of them could be the one refused.
    ASSERT_TRUE(WaitForRequests(c.scale, 20));
    const ToolResult refused = RunTool(args(two));
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.err.find("another sync (process "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(--wait waits for it)"), std::string::npos) << refused.err;
    ToolRun waiting(args(two, {"--wait"}));
    const ToolResult a = first.Wait();
    const ToolResult b = waiting.Wait();
    EXPECT_EQ(a.rc, 0) << a.err;
    EXPECT_EQ(b.rc, 0) << b.err << a.err;
    // The waiting sync runs after the first has finished, so its prices must be the ones left on
    // the scale.
    EXPECT_EQ(Differences(c.scale.Records(kPluType), RecordsOf(ReadFile(two))), "");
    ExpectStoreCoversScale(c.state, c.Name(), c.scale);
    std::remove(one.c_str());
    std::remove(two.c_str());
}

// Twenty syncs of 10,000 records, alternating two versions, each killed at a
// random point and run again: after each rerun the scale holds exactly the
// file, and the store holds nothing the scale does not.
TEST(SyncKill, KilledAtRandomPointsEachRerunLeavesTheScaleHoldingTheFile)
{
    Case c;
    const std::string versions[2] = {Plus(1, 10000, "12.50"), Plus(1, 10000, "8.25")};
    // Worked out once for both versions, since each of the twenty rounds compares 10,000 records.
    const std::map<uint32_t, sim::Bytes> expected[2] = {RecordsOf(versions[0]), RecordsOf(versions[1])};
    const unsigned seed = std::random_device{}();
    // A failure prints the seed, from which the same series of pauses can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 400);
    const std::string paths[2] = {TempPath("a.txt"), TempPath("b.txt")};
    WriteFile(paths[0], versions[0]);
    WriteFile(paths[1], versions[1]);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> args = {"sync", "PLU", paths[round % 2], "--line", LineOf(c.scale),
                                               "--state", c.state};
        {
            // The killed process is waited for before the rerun, so two syncs never overlap here.
            // The rerun has no --wait and must still succeed, so a claim left on the scale by the
            // dead process must not block it. A kill that comes after the sync has finished is
            // harmless: the rerun then finds the scale in order.
            ToolRun run(args);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            run.Signal(SIGKILL);
            run.Wait();
        }
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.rc, 0) << r.err;
        // Even rounds sync 12.50 and odd ones 8.25, so every round after the first starts with all
        // 10,000 records to change, and a record missed by the rerun shows up as the other price.
        ASSERT_EQ(Differences(c.scale.Records(kPluType), expected[round % 2]), "") << r.err;
        ExpectStoreCoversScale(c.state, c.Name(), c.scale);
    }
    RecordProperty("seconds", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()));
    for (const std::string& p : paths) std::remove(p.c_str());
}

}  // namespace
