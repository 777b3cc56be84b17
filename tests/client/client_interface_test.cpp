// The client interface of scalelink.h called as C callers call it, against
// the simulated scale and a peer that never answers: refused arguments,
// failed connections and time-outs with their messages, report lines, batch
// files and what a batch file may not be. The wrapper tests cover the rest.
#include <scalelink/scalelink.h>

#include "line/peers.h"
#include "support/closing_peer.h"
#include "simulator/simulator.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scalelink::test {
namespace {

using namespace std::chrono_literals;

// Builds the string from pointer and length, so it doesn't rely on a zero byte after the line. The
// record bytes passed as the last two arguments are ignored. context must point to a
// std::vector<std::string> that outlives the call.
int SCALELINK_CDECL KeepLine(void* context, const char* line, size_t length, const unsigned char*, size_t)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
    return 0;
}

// Copies the whole struct, because the tests look at the lines only after the report call has
// returned. They read just its number fields. A test that needs the column text uses
// KeepReportColumns, which makes a string of its own.
int SCALELINK_CDECL KeepReportLine(void* context, const scalelink_report_line* line)
{
    static_cast<std::vector<scalelink_report_line>*>(context)->push_back(*line);
    return 0;
}

int SCALELINK_CDECL KeepReportColumns(void* context, const scalelink_report_line* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line->columns);
    return 0;
}

// The three Ignore callbacks are real functions to pass where a callback is required, so that a
// refusal can't come from a null callback when the case is about another argument.
int SCALELINK_CDECL IgnoreReportLine(void*, const scalelink_report_line*) { return 0; }
int SCALELINK_CDECL IgnoreProgress(void*, uint64_t, uint64_t) { return 0; }
void SCALELINK_CALL IgnoreTrace(void*, const char*, uint32_t) {}

// rfind with start position 0 can match only at the front, so the text is not searched any
// further.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test its own running simulator and a new session that is not yet open. Opening is
// left to the test, because time-outs and simulator faults are set before the connection is made.
// Tests compare what the session reports with what the simulator received or stores.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<sim::Simulator>(config);
        ASSERT_TRUE(sim->Start());
        session = scalelink_session_new();
        ASSERT_NE(session, nullptr);
    }
    // Runs even when SetUp stopped at a failed assertion, so session may still be null here;
    // scalelink_session_free ignores null. The simulator is destroyed later, with the fixture, and
    // so is still there while the session is freed.
    void TearDown() override { scalelink_session_free(session); }

    // Returns void because the ASSERT_ macros need that. They leave only this helper, not the test
    // that called it. A fault set with MisbehaveAfterProbe beforehand doesn't disturb it, since
    // the probe is still answered.
    void OpenAndProbe()
    {
        ASSERT_EQ(scalelink_open(session, "127.0.0.1", sim->Port()), SCALELINK_OK) << scalelink_message(session);
        ASSERT_EQ(scalelink_probe(session, nullptr, nullptr), SCALELINK_OK) << scalelink_message(session);
    }
    // Returns a copy, so a text taken here stays as it was when later calls change the session's
    // message.
    std::string Message() const { return scalelink_message(session); }
    // The "address:port" form in which messages name the scale. It asks the simulator for its
    // port, so a test that stops the simulator takes the label first.
    std::string Label() const { return "127.0.0.1:" + std::to_string(sim->Port()); }

    sim::Config config;
    // The member has the same name as the namespace. sim::Fault and the like still work inside the
    // tests, because a name before :: is looked up without regard to variables.
    std::unique_ptr<sim::Simulator> sim;
    scalelink_session* session = nullptr;
};

// Every refused argument gives SCALELINK_BAD_INPUT and a message saying what
// is wrong, and nothing reaches the scale.
TEST_F(ClientTest, ArgumentsThatAreNoneAreRefusedWithAMessage)
{
    // The session is opened and probed first, so a refusal below is due to the argument and not to
    // a missing connection, and a request sent by mistake would show up in the simulator's count.
    OpenAndProbe();
    scalelink_session* s = session;
    // Shared by the cases and never reset: one call that wrote a count despite refusing its
    // arguments would make the check of n fail from then on.
    uint64_t n = 0;
    unsigned char record[424] = {};
    char line[64];
    std::vector<std::string> kept;
    TempFolder files;
    // A file that exists and loads, so the cases that name it fail for the reason they state and
    // not because the file is missing.
    const std::string tares = files.Write("tares.txt", "1,5\n");
    // The call is held in a std::function so that the loop can take the request count before
    // running it. Rows that leave out threadMessage get false and are checked against the
    // session's message.
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* message;  // a part of the message
        bool threadMessage = false;  // in scalelink_message(NULL), not the session's
    };
    // Some rows depend on exact sizes. The zeroed tare record prints as "0,0", which with its zero
    // byte needs 4 bytes, so a buffer of 3 is one short. "1,5\nx,5" is 3 + 1 + 3 = 7 characters;
    // its first line is good, so the unchanged request count shows that the whole text is checked
    // before any of it is sent. 600001 ms is one above the limit.
    const std::vector<Case> cases = {
        // No session: the thread's message.
        {"set_timeouts, no session", [] { return scalelink_set_timeouts(nullptr, 100, 100, 100); }, "no session", true},
        {"set_trace, no session", [] { return scalelink_set_trace(nullptr, &IgnoreTrace, nullptr); }, "no session", true},
        {"set_progress, no session", [] { return scalelink_set_progress(nullptr, &IgnoreProgress, nullptr); }, "no session", true},
        {"open, no session", [] { return scalelink_open(nullptr, "127.0.0.1", 5555); }, "no session", true},
        {"probe, no session", [] { return scalelink_probe(nullptr, nullptr, nullptr); }, "no session", true},
        {"close, no session", [] { return scalelink_close(nullptr); }, "no session", true},
        {"cancel, no session", [] { return scalelink_cancel(nullptr); }, "no session", true},
        {"push, no session", [&] { return scalelink_push(nullptr, 215, "1,5", 3, ",", 0, &n); }, "no session", true},
        {"push_records, no session", [&] { return scalelink_push_records(nullptr, 215, record, 1, &n); }, "no session", true},
        {"pull, no session", [&] { return scalelink_pull(nullptr, 215, 0, 9, ",", &KeepLine, &kept, &n); }, "no session", true},
        {"delete, no session", [&] { return scalelink_delete(nullptr, 215, 0, 9, &n); }, "no session", true},
        {"delete_all, no session", [] { return scalelink_delete_all(nullptr, 215); }, "no session", true},
        {"report, no session", [&] { return scalelink_report(nullptr, "Day-Time Report", 1, 9, 0, &IgnoreReportLine, nullptr, &n); }, "no session", true},
        {"load, no session", [&] { return scalelink_load(nullptr, tares.c_str(), -1, nullptr, nullptr, &n); }, "no session", true},
        {"load_packets, no session", [&] { return scalelink_load_packets(nullptr, tares.c_str()); }, "no session", true},
        // Conversions: the thread's message.
        {"check_line, no line", [] { return scalelink_check_line(215, nullptr, 3, ",", 0); }, "no line", true},
        {"check_line, empty delimiter", [] { return scalelink_check_line(215, "1,5", 3, "", 0); }, "delimiter", true},
        {"check_line, report type", [] { return scalelink_check_line(282, "1,5", 3, ",", 0); }, "not a master-data type", true},
        {"line_to_record, no record", [] { return scalelink_line_to_record(215, "1,5", 3, ",", nullptr, 8); }, "no line, record", true},
        {"line_to_record, short buffer", [&] { return scalelink_line_to_record(215, "1,5", 3, ",", record, 7); }, "holds 7 bytes", true},
        {"record_to_line, no line", [&] { return scalelink_record_to_line(215, record, 8, ",", nullptr, 64); }, "no record, line", true},
        {"record_to_line, no room", [&] { return scalelink_record_to_line(215, record, 8, ",", line, 0); }, "no record, line", true},
        {"record_to_line, short record", [&] { return scalelink_record_to_line(215, record, 7, ",", line, sizeof line); }, "not 7", true},
        {"record_to_line, line too long", [&] { return scalelink_record_to_line(215, record, 8, ",", line, 3); }, "needs 4 bytes", true},
        // Arguments of a session's call: the session's message.
        {"set_timeouts, 0 ms", [&] { return scalelink_set_timeouts(s, 0, 100, 100); }, "1 to 600000 ms"},
        {"set_timeouts, too long", [&] { return scalelink_set_timeouts(s, 100, 600001, 100); }, "1 to 600000 ms"},
        {"push, no text", [&] { return scalelink_push(s, 215, nullptr, 3, ",", 0, &n); }, "no text"},
        {"push, no delimiter", [&] { return scalelink_push(s, 215, "1,5", 3, nullptr, 0, &n); }, "no delimiter"},
        {"push, unknown type", [&] { return scalelink_push(s, 9999, "1,5", 3, ",", 0, &n); }, "type 9999 is not a master-data type"},
        {"push, memory type", [&] { return scalelink_push(s, 802, "1,5", 3, ",", 0, &n); }, "type 802 is not a master-data type"},
        {"push, bad line", [&] { return scalelink_push(s, 215, "1,5\nx,5", 7, ",", 0, &n); }, "line 2: the key \"x\""},
        {"push_records, no records", [&] { return scalelink_push_records(s, 215, nullptr, 2, &n); }, "no records"},
        {"push_records, report type", [&] { return scalelink_push_records(s, 287, record, 1, &n); }, "not a master-data type"},
        {"pull, no callback", [&] { return scalelink_pull(s, 215, 0, 9, ",", nullptr, nullptr, &n); }, "no callback"},
        {"pull, empty delimiter", [&] { return scalelink_pull(s, 215, 0, 9, "", &KeepLine, &kept, &n); }, "no delimiter"},
        {"pull, range backwards", [&] { return scalelink_pull(s, 215, 9, 0, ",", &KeepLine, &kept, &n); }, "first key is above its last"},
        {"pull, report type", [&] { return scalelink_pull(s, 293, 0, 9, ",", &KeepLine, &kept, &n); }, "not a master-data type"},
        {"delete, range backwards", [&] { return scalelink_delete(s, 215, 9, 0, &n); }, "first key is above its last"},
        {"delete, unknown type", [&] { return scalelink_delete(s, 1, 0, 9, &n); }, "not a master-data type"},
        {"delete_all, unknown type", [&] { return scalelink_delete_all(s, 0); }, "not a master-data type"},
        {"report, no name", [&] { return scalelink_report(s, nullptr, 1, 9, 0, &IgnoreReportLine, nullptr, &n); }, "no report name"},
        {"report, no callback", [&] { return scalelink_report(s, "Day-Time Report", 1, 9, 0, nullptr, nullptr, &n); }, "no callback"},
        {"report, unknown name", [&] { return scalelink_report(s, "PLU", 1, 9, 0, &IgnoreReportLine, nullptr, &n); }, "unknown report \"PLU\""},
        {"report, range backwards", [&] { return scalelink_report(s, "Day-Time Report", 9, 1, 0, &IgnoreReportLine, nullptr, &n); }, "record numbers are 0 to 9999999"},
        {"report, past the last number", [&] { return scalelink_report(s, "Day-Time Report", 1, 10000000, 0, &IgnoreReportLine, nullptr, &n); }, "record numbers are 0 to 9999999"},
        {"report, negative selector", [&] { return scalelink_report(s, "Day-Time Report", 1, 9, -1, &IgnoreReportLine, nullptr, &n); }, "selector 0 or more"},
        {"load, no path", [&] { return scalelink_load(s, nullptr, -1, nullptr, nullptr, &n); }, "no file"},
        {"load, empty path", [&] { return scalelink_load(s, "", -1, nullptr, nullptr, &n); }, "no file"},
        {"load, mode 2", [&] { return scalelink_load(s, tares.c_str(), 2, nullptr, nullptr, &n); }, "file mode is 0, 1, 3 or 4"},
        {"load, no such file", [&] { return scalelink_load(s, files.Path("none.txt").c_str(), -1, nullptr, nullptr, &n); }, "is not a regular file"},
        {"load_packets, no path", [&] { return scalelink_load_packets(s, nullptr); }, "no file"},
        {"load_packets, no such file", [&] { return scalelink_load_packets(s, files.Path("none.pkt").c_str()); }, "is not a regular file"},
        // Last: a refused address leaves the session without a line.
        {"open, no address", [&] { return scalelink_open(s, nullptr, 5555); }, "\"\" is not an IPv4 address"},
        {"open, port 0", [&] { return scalelink_open(s, "127.0.0.1", 0); }, "port is 0, not one from 1 to 65534"},
        {"open, port 65535", [&] { return scalelink_open(s, "127.0.0.1", 65535); }, "not one from 1 to 65534"},
        {"open, address and port", [&] { return scalelink_open(s, "127.0.0.1:5555", 5555); }, "\"127.0.0.1:5555\" is not an IPv4 address"},
        {"open, an octet above 255", [&] { return scalelink_open(s, "999.0.0.1", 5555); }, "is not an IPv4 address"},
        {"open, three octets", [&] { return scalelink_open(s, "127.0.1", 5555); }, "is not an IPv4 address"},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so the comparison after the call covers that call alone.
        const int requests = sim->RequestCount();
        EXPECT_EQ(c.call(), SCALELINK_BAD_INPUT) << c.what;
        // Read straight after the call, before another library call can replace it. A null session
        // selects the message kept for the calling thread, the only place for it when there is no
        // session.
        const std::string message = scalelink_message(c.threadMessage ? nullptr : s);
        EXPECT_TRUE(Holds(message, c.message)) << c.what << ": \"" << message << "\"";
        EXPECT_EQ(sim->RequestCount(), requests) << c.what;
        EXPECT_EQ(n, 0u) << c.what;
    }
    scalelink_session_free(nullptr);  // ignored
    // A good call clears the session's message.
    EXPECT_EQ(scalelink_set_timeouts(s, 100, 100, 100), SCALELINK_OK);
    EXPECT_EQ(Message(), "");
}

TEST_F(ClientTest, CatalogueLookupsOutsideTheCatalogueGiveNull)
{
    const int count = scalelink_type_count();
    // Fatal, because the lookup of count - 1 below needs at least one entry.
    ASSERT_GT(count, 0);
    EXPECT_EQ(scalelink_type_at(-1), nullptr);
    EXPECT_EQ(scalelink_type_at(count), nullptr);
    EXPECT_NE(scalelink_type_at(count - 1), nullptr);
    EXPECT_EQ(scalelink_type_find(nullptr), nullptr);
    EXPECT_EQ(scalelink_type_find("Fruit"), nullptr);
    // The lookup ignores case and takes "_" and "-" for the spaces of "Special Offer Price". The
    // null check comes first because the next line dereferences the result.
    ASSERT_NE(scalelink_type_find("special_offer-PRICE"), nullptr);
    EXPECT_EQ(scalelink_type_find("special_offer-PRICE")->code, 224);
    EXPECT_EQ(scalelink_field_at(207, -1), nullptr);
    // Field indexes run from 0 to field_count - 1, so field_count itself is the first one outside.
    EXPECT_EQ(scalelink_field_at(207, scalelink_type_find("PLU")->field_count), nullptr);
    EXPECT_EQ(scalelink_field_at(9999, 0), nullptr);
    EXPECT_STREQ(scalelink_result_text(12345), "unknown result");
}

TEST_F(ClientTest, OpenToAClosedPortFailsNamingAddressAndPort)
{
    // Label and port are read while the simulator still runs, as the message must name the port it
    // had.
    const std::string label = Label();
    const int port = sim->Port();
    sim->Stop();
    EXPECT_EQ(scalelink_open(session, "127.0.0.1", port), SCALELINK_FAILED);
    // Only the front is compared: what follows the colon is the reason for the failure, whose
    // wording can differ between systems.
    EXPECT_TRUE(StartsWith(Message(), "cannot connect to " + label + ": ")) << Message();
    // The session has no line: commands fail as such, not as bad input.
    EXPECT_EQ(scalelink_delete_all(session, 215), SCALELINK_FAILED);
    EXPECT_EQ(Message(), "the session is not open");
}

// A peer that accepts the connection and never answers: the probe fails
// after the receive time-out.
TEST_F(ClientTest, APeerThatNeverAnswersFailsTheProbeAfterTheTimeOut)
{
    Unaccepting peer(4);
    ASSERT_NE(peer.Port(), 0);
    // Set before opening, with the same value for all three, so the 150 ms in the message holds
    // whichever of them applies.
    ASSERT_EQ(scalelink_set_timeouts(session, 150, 150, 150), SCALELINK_OK);
    // Opening succeeds although the peer never answers: it only connects, and the first wait for a
    // reply is in the probe.
    ASSERT_EQ(scalelink_open(session, "127.0.0.1", peer.Port()), SCALELINK_OK) << Message();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(scalelink_probe(session, nullptr, nullptr), SCALELINK_FAILED);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Message(),
              "127.0.0.1:" + std::to_string(peer.Port()) + ": no reply to the scale type probe within 150 ms");
    // The lower bound leaves 10 ms for rounding in timers and clocks; the upper one is wide, so
    // that a busy machine doesn't fail the test.
    EXPECT_GE(waited, 140ms);
    EXPECT_LT(waited, 3s);
}

// A scale that answers the probe, then nothing: every command gives
// SCALELINK_NO_REPLY, its message naming the scale and the time-out.
TEST_F(ClientTest, AScaleThatStopsAnsweringGivesNoReplyWithTheTimeOut)
{
    TempFolder files;
    const std::string section = files.Write("tares.txt", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,250\n");
    const std::string packets = std::string(SCALELINK_SOURCE_DIR) + "/samples/plu_tare.pkt";
    ASSERT_EQ(scalelink_set_timeouts(session, 150, 150, 150), SCALELINK_OK);
    // Must come before OpenAndProbe: the fault starts once the probe has been answered, so the
    // session counts as probed and the commands are the first to get silence.
    sim->MisbehaveAfterProbe({.fault = sim::Fault::kNoReply});
    OpenAndProbe();
    uint64_t n = 0;
    std::vector<std::string> kept;
    // The tare record in binary form, 8 bytes long. The key stands first with its low byte in
    // front, so this one has key 1.
    const unsigned char tare[8] = {1, 0, 0, 0, 5, 0, 0, 0};
    // The calls run one after the other on one session. Since each must wait its own time-out, the
    // test also shows that an unanswered command leaves the session able to send the next one.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"push", [&] { return scalelink_push(session, 215, "1,5", 3, ",", 0, &n); }},
        {"push_records", [&] { return scalelink_push_records(session, 215, tare, 1, &n); }},
        {"pull", [&] { return scalelink_pull(session, 215, 0, 9, ",", &KeepLine, &kept, &n); }},
        {"delete", [&] { return scalelink_delete(session, 215, 0, 9, &n); }},
        {"delete_all", [&] { return scalelink_delete_all(session, 215); }},
        {"report", [&] { return scalelink_report(session, "Vendor Report", 1, 9, 0, &IgnoreReportLine, nullptr, &n); }},
        {"load", [&] { return scalelink_load(session, section.c_str(), -1, &KeepLine, &kept, &n); }},
        {"load_packets", [&] { return scalelink_load_packets(session, packets.c_str()); }},
    };
    for (const auto& [what, call] : calls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(call(), SCALELINK_NO_REPLY) << what << ": " << Message();
        const auto waited = std::chrono::steady_clock::now() - start;
        // Front and reason are checked apart, because the text between them tells what was being
        // done and differs from command to command, such as "writing records 1 to 1".
        EXPECT_TRUE(StartsWith(Message(), Label() + ": ")) << what << ": " << Message();
        EXPECT_TRUE(Holds(Message(), "no reply within 150 ms")) << what << ": " << Message();
        EXPECT_GE(waited, 140ms) << what;
        EXPECT_LT(waited, 3s) << what;
        // The count covers only what the scale has confirmed, so it stays 0 when no reply comes.
        EXPECT_EQ(n, 0u) << what;
    }
    EXPECT_TRUE(kept.empty());
}

// A scale that closes the connection is told apart from one that does not
// answer: the closed one is said to be closed, at once; the silent one gives
// the time-out actually in force, and nothing about a lost connection.
TEST_F(ClientTest, AClosedConnectionIsToldApartFromNoReplyWithinTheTimeOut)
{
    uint64_t n = 0;
    ASSERT_EQ(scalelink_set_timeouts(session, 150, 150, 150), SCALELINK_OK);
    sim->MisbehaveAfterProbe({.fault = sim::Fault::kNoReply});
    OpenAndProbe();
    EXPECT_EQ(scalelink_push(session, 215, "1,5", 3, ",", 0, &n), SCALELINK_NO_REPLY);
    EXPECT_EQ(Message(), Label() + ": writing records 1 to 1: no reply within 150 ms");

    // Half a reply, then the end of the stream.
    sim::Simulator halfway;
    ASSERT_TRUE(halfway.Start());
    // Set before the probe for the same reason as above. The session then moves to this second
    // simulator by opening again, without a close in between.
    halfway.MisbehaveAfterProbe({.fault = sim::Fault::kCloseMidReply});
    ASSERT_EQ(scalelink_open(session, "127.0.0.1", halfway.Port()), SCALELINK_OK) << Message();
    ASSERT_EQ(scalelink_probe(session, nullptr, nullptr), SCALELINK_OK) << Message();
    // Part of a reply followed by the end of the stream gives SCALELINK_FAILED, whereas a
    // connection closed before any reply gives SCALELINK_NO_REPLY, as the push to the closing peer
    // below shows.
    EXPECT_EQ(scalelink_push(session, 215, "1,5", 3, ",", 0, &n), SCALELINK_FAILED);
    EXPECT_TRUE(Holds(Message(), "the scale closed the connection before its reply was complete")) << Message();

    // No reply at all: the probe and a command, each well before the
    // time-out, which is long here.
    ClosingPeer peer;
    ASSERT_NE(peer.Port(), 0);
    // Only the last value, the wait for a reply, is raised. At 20 s a call that sat out the
    // time-out can't be mistaken for one that noticed the closed connection.
    ASSERT_EQ(scalelink_set_timeouts(session, 150, 150, 20000), SCALELINK_OK);
    const std::string label = "127.0.0.1:" + std::to_string(peer.Port());
    ASSERT_EQ(scalelink_open(session, "127.0.0.1", peer.Port()), SCALELINK_OK) << Message();
    auto start = std::chrono::steady_clock::now();
    // A probe gives SCALELINK_FAILED both for silence and for a closed connection, so only the
    // message tells the two apart.
    EXPECT_EQ(scalelink_probe(session, nullptr, nullptr), SCALELINK_FAILED);
    EXPECT_EQ(Message(), label + ": the scale closed the connection without answering the scale type probe");
    // The peer has closed the first connection, so the push needs a new one. With it the peer has
    // had two connections to close, which the last check of this test counts.
    ASSERT_EQ(scalelink_open(session, "127.0.0.1", peer.Port()), SCALELINK_OK) << Message();
    EXPECT_EQ(scalelink_push(session, 215, "1,5", 3, ",", 0, &n), SCALELINK_NO_REPLY);
    EXPECT_EQ(Message(), label + ": writing records 1 to 1: the scale closed the connection without replying");
    // Covers the probe and the push together. 10 s is half of the time-out, so the bound is broken
    // if even one of them waits for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_GE(peer.Closed(), 2);
}

// Each report index's records come with the selector asked, their report
// index and their record number; a range takes only its numbers.
TEST_F(ClientTest, ReportLinesCarrySelectorIndexAndRecord)
{
    OpenAndProbe();
    constexpr uint16_t kDiscount = 284;  // report indexes 1 to 5
    // Runs the report over a range of record numbers and returns the (index, record) pairs that
    // came. The result is a set, so the order of delivery doesn't matter to the comparison. The
    // selector 3 is arbitrary but not 0, so finding it in each line shows that it was passed
    // through.
    const auto run = [&](uint32_t from, uint32_t to) {
        std::vector<scalelink_report_line> lines;
        uint64_t n = 0;
        EXPECT_EQ(scalelink_report(session, "Discount Report", from, to, 3, &KeepReportLine, &lines, &n),
                  SCALELINK_OK)
            << Message();
        EXPECT_EQ(n, lines.size());
        std::set<std::pair<int, int64_t>> seen;
        for (const scalelink_report_line& line : lines) {
            EXPECT_EQ(line.lead, 1);
            EXPECT_EQ(line.selector, 3);
            EXPECT_EQ(line.reserved, 0);
            seen.insert({line.report_index, line.record});
        }
        return seen;
    };
    std::set<std::pair<int, int64_t>> every, middle;
    const std::vector<int32_t> first = sim->Sales().RecordNumbers(kDiscount, 1);
    // Four numbers are needed so that the range from the second to the third leaves one out on
    // either side. With numbers 2, 5, 7 and 9 the range is 5 to 7, and 2 and 9 must not come.
    ASSERT_GE(first.size(), 4u);
    const int32_t from = first[1], to = first[2];
    for (int index = 1; index <= 5; ++index)
        for (int32_t number : sim->Sales().RecordNumbers(kDiscount, static_cast<uint8_t>(index))) {
            every.insert({index, number});
            // Both ends belong to the range. It is picked from index 1 but applied to the records
            // of all five indexes, as the library does with the range it is given.
            if (number >= from && number <= to) middle.insert({index, number});
        }
    // 9999999 is the highest record number the client interface accepts, so this range takes in
    // every record.
    EXPECT_EQ(run(1, 9999999), every);
    EXPECT_EQ(run(static_cast<uint32_t>(from), static_cast<uint32_t>(to)), middle);
}

// The discount labels come in UTF-8 like every other text of the client
// interface (the classic converters give them in GBK).
TEST_F(ClientTest, DiscountLabelsAreUtf8)
{
    OpenAndProbe();
    std::vector<std::string> lines;
    uint64_t n = 0;
    ASSERT_EQ(scalelink_report(session, "Discount Report", 1, 9999999, 0, &KeepReportColumns, &lines, &n), SCALELINK_OK)
        << Message();
    // 单品, 单品-打折, 单品-优惠
    const std::string labels[] = {"\xE5\x8D\x95\xE5\x93\x81", "\xE5\x8D\x95\xE5\x93\x81-\xE6\x89\x93\xE6\x8A\x98",
                                  "\xE5\x8D\x95\xE5\x93\x81-\xE4\xBC\x98\xE6\x83\xA0"};
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        // These are the GBK bytes of the two characters that begin each label; finding them would
        // mean that a label came through unconverted.
        EXPECT_FALSE(Holds(line, "\xB5\xA5\xC6\xB7")) << line;
        // The label is searched with its commas, as a whole field. The first label is also the
        // beginning of the other two, and without the closing comma it would be found in their
        // lines as well.
        for (const std::string& label : labels)
            if (Holds(line, "," + label + ",")) seen.insert(label);
    }
    EXPECT_EQ(seen, std::set<std::string>(std::begin(labels), std::end(labels)));
}

// Mode -1 takes the file's kind from its first line.
TEST_F(ClientTest, LoadTakesTheModeFromTheFileAndDeliversReadLines)
{
    OpenAndProbe();
    uint64_t n = 0;
    const std::string pear = "99,0,0,1.00,0,0,0,0,0,0,0,0,0,Pear";
    // PLU 99 is stored beforehand to tell adding from replacing: it must survive the plain file
    // and be gone after the "D:A" file.
    ASSERT_EQ(scalelink_push(session, 207, pear.c_str(), pear.size(), ",", 0, &n), SCALELINK_OK) << Message();
    TempFolder files;
    const std::string plu = "1,2000001000017,101,12.50,0,0,1,10,20,0.250,1,0,1,Apples,Fuji apples,11.90,0,1,1,2,0,7,0,0\n";
    // The expected keys are the scale's whole content after the case, not just what the case
    // added.
    struct Case {
        const char* what;
        std::string text;
        std::set<uint32_t> plus;       // PLU keys stored after it
        std::set<uint32_t> tares;      // tare keys stored after it
        std::vector<std::string> read; // the lines delivered
    };
    // The order matters, since each case starts from what the one before left. The plain file adds
    // PLU 1 beside 99, "D:A" empties the table before PLU 1 is written again, the WRITE section
    // stores tares 4 and 7, and the READ GE section over keys 0 to 100 reads those two back and
    // changes nothing.
    const std::vector<Case> cases = {
        {"plain PLU lines", plu, {1, 99}, {}, {}},
        {"D:A, then PLU lines", "D:A\n" + plu, {1}, {}, {}},
        {"a WRITE section", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n4,250\n7,500\n", {1}, {4, 7}, {}},
        {"a READ GE section", "[KQ_STAND_FIRE,Tare,READ GE,0,100,0,0]\n", {1}, {4, 7}, {"4,250", "7,500"}},
    };
    const auto keys = [&](uint16_t type) {
        std::set<uint32_t> out;
        for (const auto& [key, record] : sim->Records(type)) out.insert(key);
        return out;
    };
    for (const Case& c : cases) {
        std::vector<std::string> read;
        // The file name is the same in each case, so the mode can be told only from the content.
        const std::string path = files.Write("batch.txt", c.text);
        EXPECT_EQ(scalelink_load(session, path.c_str(), -1, &KeepLine, &read, &n), SCALELINK_OK)
            << c.what << ": " << Message();
        // n counts the lines delivered to the callback, not the records written: the WRITE section
        // stores two tares and still gives 0.
        EXPECT_EQ(n, read.size()) << c.what;
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(keys(207), c.plus) << c.what;
        EXPECT_EQ(keys(215), c.tares) << c.what;
    }
}

// A FIFO with no writer would block a reader for ever; a directory cannot be
// read. Both are refused at once, before anything is sent.
TEST_F(ClientTest, LoadRefusesAFifoOrAFolderWithoutBlocking)
{
    OpenAndProbe();
    TempFolder files;
    const std::string fifo = files.Path("fifo"), folder = files.Path("folder");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    // Mode -1 has to look into the file to find its kind and mode 4 does not, so both are tried.
    // Callback and count are null, which these calls allow.
    const std::vector<std::pair<const char*, std::function<int(const char*)>>> calls = {
        {"load", [&](const char* path) { return scalelink_load(session, path, -1, nullptr, nullptr, nullptr); }},
        {"load, mode 4", [&](const char* path) { return scalelink_load(session, path, 4, nullptr, nullptr, nullptr); }},
        {"load_packets", [&](const char* path) { return scalelink_load_packets(session, path); }},
    };
    for (const std::string& path : {fifo, folder})
        for (const auto& [what, call] : calls) {
            const int requests = sim->RequestCount();
            // Runs on another thread so that the wait can be limited. call is captured as a copy
            // under its own name because C++17 lambdas can't capture a structured binding
            // directly. The reference to path stays valid, since get() below ends the call within
            // this pass.
            std::future<int> result = std::async(std::launch::async, [&, call = call] { return call(path.c_str()); });
            if (result.wait_for(5s) != std::future_status::ready) {
                // A non-fatal failure, so that the code below can still release the reader.
                // Leaving at once would hang the test, because the future of std::async waits in
                // its destructor until the call has ended.
                ADD_FAILURE() << what << " blocked on " << path;
                // Lets a reader blocked in its open go on (to the end of the file).
                const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                // With O_NONBLOCK, opening a FIFO for writing fails instead of waiting when nobody
                // reads it, so writer can be negative. Closing the only writer gives the reader
                // its end of file.
                if (writer >= 0) close(writer);
            }
            EXPECT_EQ(result.get(), SCALELINK_BAD_INPUT) << what << " " << path;
            // Read only after get(), when the other thread has finished with the session. A FIFO
            // and a folder give the same text.
            EXPECT_EQ(Message(), "\"" + path + "\" is not a regular file that can be read") << what;
            EXPECT_EQ(sim->RequestCount(), requests) << what;
        }
}

}  // namespace
}  // namespace scalelink::test
