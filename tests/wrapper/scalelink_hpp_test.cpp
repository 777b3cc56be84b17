// The C++ wrapper against the simulated scale: every master type through
// push and pull, the shared table of bad lines, errors with the library's
// words, handlers, cancel from another thread, and the ownership of a session.
#include <scalelink/scalelink.hpp>

#include "simulator/simulator.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using namespace std::chrono_literals;

// ---- A valid line of every master type, made from the catalogue -------------

std::string Decimal(int64_t units, int decimals)
{
    // Works in whole units to avoid floating-point rounding: units -1234 with 2 decimals gives
    // "-12.34".
    const bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the smallest int64_t defined; -units would overflow
    // for it.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % scale);
        // The remainder loses its leading zeros as a number, so they are put back: 5 units with 2
        // decimals leave "5", one zero is added, and the text is "0.05".
        text += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    return text;
}

// count characters cycled from pieces (each one character), from a random start.
std::string Characters(const std::vector<std::string>& pieces, int count, std::mt19937& random)
{
    std::string text;
    // The random start varies the text while the order of the pieces stays fixed; pieces must not
    // be empty, or the remainder divides by zero.
    size_t at = random() % pieces.size();
    // Counts pieces, not bytes: a piece such as "ä" takes several bytes in UTF-8, so the text can
    // be longer in bytes than count. A count of zero or less gives an empty text.
    for (int i = 0; i < count; ++i) text += pieces[at++ % pieces.size()];
    return text;
}

// A value for the column of a line; attempt counts the values the check
// refused before: later ones have fewer decimals and plainer texts.
std::string Value(const Type& type, const std::optional<Field>& field, int column, int attempt, std::mt19937& random)
{
    // Column 0 is the key only for a type that has one; a key width of 0 makes it an ordinary
    // column.
    const bool key = column == 0 && type.KeyWidth() > 0;
    // A column that no field describes stays empty, unless it is the key, which is then drawn from
    // the whole key range.
    if (!field) {
        if (!key) return "";
        return std::to_string(std::uniform_int_distribution<uint32_t>(0, type.LargestKey())(random));
    }
    const Field& f = *field;
    int64_t low = f.Min(), high = f.Max();
    // A key must satisfy both limits: the field's own range and what the type's key can hold.
    if (key) {
        low = std::max<int64_t>(low, 0);
        high = std::min<int64_t>(high, type.LargestKey());
    }
    const std::vector<std::string> mixed = {"K", "ä", "s", "e", " ", "€", "Ü", "1", "ß", "/", "Ω", "x"};
    const std::vector<std::string> plain = {"T", "e", "x", "t", " ", "4", "2"};
    switch (f.Kind()) {
    case FieldKind::Integer:
        return std::to_string(std::uniform_int_distribution<int64_t>(low, high)(random));
    case FieldKind::Decimal: {
        // Written with one place fewer at each attempt.
        const int places = std::max(0, f.Decimals() - attempt);
        // Dividing by unit drops the places given up, so the value stays within the field's range.
        // With 3 decimals at attempt 2, places is 1 and unit 100: 12345 becomes 123 and is written
        // "12.3".
        int64_t unit = 1;
        for (int i = places; i < f.Decimals(); ++i) unit *= 10;
        return Decimal(std::uniform_int_distribution<int64_t>(low, high)(random) / unit, places);
    }
    case FieldKind::Flag:
        // The largest flag value is tried first; 0 is the fallback once the check has refused it.
        return std::to_string(attempt == 0 ? f.Max() : 0);
    case FieldKind::Code: {
        std::string digits;
        // The first digit is 1 to 9, so the code has no leading zero and keeps its full length
        // even if it is read as a number.
        for (int i = 0; i < f.MaxChars(); ++i) digits += static_cast<char>('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
        return digits;
    }
    case FieldKind::Other: {
        std::vector<std::string_view> names;
        // Join does not quote, so a name with a comma, such as "CODE 25, Wide", would split into
        // two columns. Such names are left out.
        for (std::string_view name : f.Choices())
            if (name.find(',') == std::string_view::npos) names.push_back(name);
        return names.empty() ? "" : std::string(names[random() % names.size()]);
    }
    case FieldKind::Text:
        // Full texts first, in and out of "<p font=N>" segments.
        switch (attempt) {
        // Attempts 0 and 1 use characters outside ASCII, 2 and 3 plain ones, and from 4 on a fixed
        // short word ends the search. The segment variants draw three characters fewer.
        case 0: return Characters(mixed, f.MaxChars(), random);
        case 1: return "<p font=1>" + Characters(mixed, f.MaxChars() - 3, random);
        case 2: return Characters(plain, f.MaxChars(), random);
        case 3: return "<p font=1>" + Characters(plain, f.MaxChars() - 3, random);
        default: return "Text";
        }
    // No value is made up for dates and times: the column stays empty, and a further attempt gives
    // the same.
    case FieldKind::Date:
    case FieldKind::Time:
        break;
    }
    return "";
}

// Puts a comma between values and quotes nothing, so a value must not contain one. Empty values
// keep their place: "7", "", "x" gives "7,,x".
std::string Join(const std::vector<std::string>& values)
{
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i == 0 ? "" : ",") + values[i];
    return line;
}

// A line of the type with a value in every field that has a column, each
// drawn again while the library's check names it.
std::string ValidLine(const Type& type)
{
    // Seeding with the type code makes the line repeatable: each call for the same type starts the
    // same random sequence, so a failure can be run again.
    std::mt19937 random(static_cast<unsigned>(type.Code()));
    const int columns = type.Columns();
    std::vector<std::optional<Field>> fields(static_cast<size_t>(columns));
    // Fields are put at the index of their column, as their order in the catalogue need not match
    // the line. A column that no field claims stays without a value here, which Value handles.
    for (const Field& f : type.Fields())
        if (f.Column() >= 0 && f.Column() < columns) fields[static_cast<size_t>(f.Column())] = f;
    std::vector<int> attempts(static_cast<size_t>(columns), 0);
    std::vector<std::string> values;
    for (int c = 0; c < columns; ++c) values.push_back(Value(type, fields[static_cast<size_t>(c)], c, 0, random));
    std::string why;
    // The check names one field at a time, so several rounds may be needed. The limit stops a
    // field whose values are refused again and again from looping forever.
    for (int round = 0; round < 40; ++round) {
        const std::string line = Join(values);
        try {
            CheckLine(type, line);
            return line;
        } catch (const BadInputError& e) {
            why = e.what();
        }
        // The column to redraw is found from the wording "field NAME: ...". For "field tare_value:
        // ..." the colon is at 16, and the 10 characters from position 6 are the name. Any other
        // wording ends the search, so a change to these messages must be followed here.
        const size_t colon = why.find(':');
        if (!why.starts_with("field ") || colon == std::string::npos) break;
        const std::string name = why.substr(6, colon - 6);
        int column = -1;
        for (int c = 0; c < columns; ++c)
            if (fields[static_cast<size_t>(c)] && fields[static_cast<size_t>(c)]->Name() == name) column = c;
        if (column < 0) break;
        const size_t at = static_cast<size_t>(column);
        // Only the refused value is replaced; the others are kept. The count is raised before the
        // call, so the first redraw is attempt 1.
        values[at] = Value(type, fields[at], column, ++attempts[at], random);
    }
    // The failure does not stop the test: the caller goes on with an empty line, and the last
    // refusal tells why.
    ADD_FAILURE() << "no valid " << type.Name() << " line: " << why;
    return "";
}

// ---- The shared table of bad lines --------------------------------------------

struct BadLine {
    std::string type;
    // Held after Unescape, so it may contain bytes that the table cannot show as plain text.
    std::string line;
    // The full text expected from CheckLine; Push puts "line N: " before it.
    std::string message;
};

// Turns "\x" and the two hex digits after it into one byte: "a\x09b" becomes a, a tab and b.
// Another backslash, or a "\x" cut short by the end of the text, is copied as it is. Two
// characters that do not start a hex number make std::stoi throw.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // The loop's own step adds the fourth character of the escape.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<BadLine> BadLines()
{
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives no
    // rows, which the test calling this refuses with its ASSERT_FALSE.
    std::ifstream in(std::string(SCALELINK_SOURCE_DIR) + "/tests/data/bad_lines.tsv", std::ios::binary);
    std::vector<BadLine> rows;
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row[0] == '#') continue;
        // A row without any tab is caught by the same test as one with a single tab: first + 1
        // wraps from npos to 0, and the second search finds nothing either.
        const size_t first = row.find('\t'), second = row.find('\t', first + 1);
        if (second == std::string::npos) {
            ADD_FAILURE() << "a row without three columns: " << row;
            continue;
        }
        // Only the middle column is unescaped. The message takes the rest of the row, further tabs
        // included.
        rows.push_back({row.substr(0, first), Unescape(row.substr(first + 1, second - first - 1)),
                        row.substr(second + 1)});
    }
    return rows;
}

// Each test calls Start itself rather than having SetUp do it, so that it can choose the
// simulator's configuration. Label and sim->Port() need that call first, as sim is null before it.
class WrapperTest : public ::testing::Test {
protected:
    void Start(sim::Config config = {})
    {
        // Port 0 is the usual request for any free port, so tests must take the number from
        // sim->Port() and not from the configuration.
        config.port = 0;
        sim = std::make_unique<sim::Simulator>(config);
        ASSERT_TRUE(sim->Start());
    }
    std::string Label() const { return "127.0.0.1:" + std::to_string(sim->Port()); }
    std::unique_ptr<sim::Simulator> sim;
};

// A valid line of each master type is stored as its record; the line pulled
// back, pushed to an empty scale, stores the same record again.
TEST_F(WrapperTest, EveryMasterTypeRoundTripsThroughPushAndPull)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    int types = 0;
    for (const Type& type : Types()) {
        if (type.Kind() != TypeKind::Master) continue;
        ++types;
        const std::string line = ValidLine(type);
        SCOPED_TRACE(std::string(type.Name()) + ": " + line);
        // Emptying the tables before each push lets the count and the comparison below see this
        // type's record alone.
        sim->ClearTables();
        EXPECT_EQ(scale.Push(type, {line}), 1u);
        // Kept by value: stored, and the reference into it, must outlast the ClearTables calls
        // below, since both later pushes are compared with it.
        const std::map<uint32_t, sim::Bytes> stored = sim->Records(static_cast<uint16_t>(type.Code()));
        ASSERT_EQ(stored.size(), 1u);
        const sim::Bytes& record = stored.begin()->second;
        EXPECT_EQ(record, ToRecord(type, line));

        const std::vector<std::string> pulled = scale.Pull(type);
        ASSERT_EQ(pulled.size(), 1u);
        // Compared with the record's own text, not with the line pushed, because the same record
        // may be written in more than one way.
        EXPECT_EQ(pulled[0], ToLine(type, record));
        sim->ClearTables();
        EXPECT_EQ(scale.Push(type, pulled), 1u);
        EXPECT_EQ(sim->Records(static_cast<uint16_t>(type.Code())), stored);

        sim->ClearTables();
        // The third way in: the raw record bytes, without a conversion from text, must store the
        // same record.
        EXPECT_EQ(scale.PushRecords(type, record), 1u);
        EXPECT_EQ(sim->Records(static_cast<uint16_t>(type.Code())), stored);
    }
    // A master type added to the catalogue makes this count fail until it is raised.
    EXPECT_EQ(types, 18);  // the master types of docs/records.md
}

// Each line of the table is refused with its message; the good line before
// it is not sent either.
TEST_F(WrapperTest, BadLinesAreRefusedWithTheirMessageAndNothingIsSent)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    const std::vector<BadLine> rows = BadLines();
    ASSERT_FALSE(rows.empty());
    for (const BadLine& row : rows) {
        SCOPED_TRACE(row.type + ": " + row.message);
        const std::optional<Type> type = FindType(row.type);
        ASSERT_TRUE(type.has_value());
        const std::string good = ValidLine(*type);
        // Taken after the session was opened, so that requests made while connecting do not count
        // as sent by the push.
        const int requests = sim->RequestCount();
        try {
            scale.Push(*type, {good, row.line});
            ADD_FAILURE() << "the line was accepted";
        } catch (const BadInputError& e) {
            EXPECT_EQ(e.Code(), SCALELINK_BAD_INPUT);
            EXPECT_EQ(e.Function(), "scalelink_push");
            // Push adds the line's number; CheckLine, called below with the same line alone, gives
            // the bare message.
            EXPECT_EQ(std::string(e.what()), "line 2: " + row.message);
        }
        EXPECT_EQ(sim->RequestCount(), requests);
        EXPECT_TRUE(sim->Records(static_cast<uint16_t>(type->Code())).empty());

        try {
            CheckLine(*type, row.line);
            ADD_FAILURE() << "the check passed the line";
        } catch (const BadInputError& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        EXPECT_THROW(ToRecord(*type, row.line), BadInputError);
    }
}

TEST_F(WrapperTest, DeletesReportsAndLoadsFiles)
{
    Start({.scaleType = 5});
    Scale scale("127.0.0.1", sim->Port());
    EXPECT_EQ(scale.ScaleType(), 5);
    EXPECT_EQ(scale.ProbeStatus(), 102);

    EXPECT_EQ(scale.Push("Tare", {"1,10", "2,20", "7,70"}), 3u);
    // Exactly keys 2 to 6: the record at 7 stays although a scale's ranged
    // delete would take it for the missing keys.
    EXPECT_EQ(scale.Delete("tare", 2, 6), 1u);
    // Reads by type code what was pushed by name: 215 is Tare.
    EXPECT_EQ(scale.Pull(215), (std::vector<std::string>{"1,10", "7,70"}));
    scale.DeleteAll("Tare");
    EXPECT_TRUE(sim->Records(215).empty());

    const std::vector<ReportLine> report = scale.Report("Day-Time Report", 1, kLastReportRecord, 2);
    ASSERT_FALSE(report.empty());
    for (const ReportLine& line : report) {
        EXPECT_EQ(line.lead, 1);
        EXPECT_EQ(line.selector, 2);
        EXPECT_EQ(line.reportIndex, 1);
        EXPECT_FALSE(line.columns.empty());
    }

    TempFolder files;
    // A file that only writes returns no lines; the READ file below returns the records found.
    EXPECT_TRUE(scale.Load(files.Write("write.txt", "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,250\n2,500\n")).empty());
    EXPECT_EQ(sim->Records(215).size(), 2u);
    const std::vector<std::string> read = scale.Load(files.Write("read.txt", "[KQ_STAND_FIRE,Tare,READ GE,0,100,0,0]\n"));
    ASSERT_EQ(read.size(), 2u);
    // rfind with position 0 tests for a prefix, so text after the two values does not matter.
    EXPECT_EQ(read[0].rfind("1,250", 0), 0u) << read[0];
    EXPECT_EQ(read[1].rfind("2,500", 0), 0u) << read[1];

    // The tares written above would otherwise be counted with those of the packet file.
    sim->ClearTables();
    scale.LoadPackets(std::string(SCALELINK_SOURCE_DIR) + "/samples/plu_tare.pkt");
    EXPECT_EQ(sim->Records(207).size(), 11u);
    EXPECT_EQ(sim->Records(215).size(), 3u);
}

TEST_F(WrapperTest, ErrorsCarryTheCodeAndTheLibrarysMessage)
{
    Start();
    // The short receive time-out keeps the unanswered read below brief, and its value is expected
    // in that message.
    Scale scale("127.0.0.1", sim->Port(), {.receive = 300ms});
    // Joins code and message so that one comparison checks both. A call that returns gives
    // "nothing thrown", which matches none of the expected texts.
    const auto thrown = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const Error& e) {
            return std::to_string(e.Code()) + " " + e.what();
        }
        return "nothing thrown";
    };
    const std::string bad = std::to_string(SCALELINK_BAD_INPUT) + " ";
    EXPECT_EQ(thrown([&] { scale.Push("Fruit", {"1"}); }), bad + "unknown record type \"Fruit\"");
    EXPECT_EQ(thrown([&] { scale.Push(282, {"1"}); }), bad + "type 282 is not a master-data type");
    EXPECT_EQ(thrown([&] { scale.Pull("Tare", 5, 4); }), bad + "the range's first key is above its last");
    EXPECT_EQ(thrown([&] { scale.Report("Fruit Report"); }), bad + "unknown report \"Fruit Report\"");
    EXPECT_EQ(thrown([&] { ToLine("Tare", std::vector<unsigned char>(7)); }),
              bad + "a Tare record has 8 bytes, not 7");

    // The fault is limited to one request, so the calls after it meet a scale that answers
    // normally again.
    sim->SetMisbehaviour({.fault = sim::Fault::kErrorMarker, .requests = 1});
    try {
        scale.Push("Tare", {"1,5"});
        ADD_FAILURE() << "a refused write did not throw";
    } catch (const ScaleRefusedError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_SCALE_ERROR);
        EXPECT_EQ(std::string(e.what()), Label() + ": writing records 1 to 1: the scale answered with an error");
    }
    sim->SetMisbehaviour({.fault = sim::Fault::kNoReply, .requests = 1});
    try {
        scale.Pull("Tare");
        ADD_FAILURE() << "a read without reply did not throw";
    } catch (const NoReplyError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_NO_REPLY);
        EXPECT_EQ(std::string(e.what()).rfind(Label() + ": ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("no reply within 300 ms"), std::string::npos) << e.what();
    }
    // The line reconnects for the next call.
    EXPECT_EQ(scale.Push("Tare", {"1,5"}), 1u);

    Session unopened;
    try {
        unopened.Pull("Tare");
        // ConnectionError must be caught before Error: handlers are tried in order, and the
        // general one would take it and hide the difference tested here.
        ADD_FAILURE() << "a pull without a line did not throw";
    } catch (const ConnectionError&) {
        ADD_FAILURE() << "a session that was not opened is no failed connection";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), SCALELINK_FAILED);
        EXPECT_STREQ(e.what(), "the session is not open");
    }

    // Copied while the simulator runs, because the port is needed again after Stop, when nothing
    // listens on it.
    const std::string label = Label();
    sim->Stop();
    try {
        // The port is the text after the colon of the label.
        Scale closed("127.0.0.1", std::stoi(label.substr(label.find(':') + 1)));
        ADD_FAILURE() << "a session to a closed port opened";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.Code(), SCALELINK_FAILED);
        EXPECT_EQ(e.Function(), "scalelink_open");
        EXPECT_EQ(std::string(e.what()).rfind("cannot connect to " + label + ": ", 0), 0u) << e.what();
    }
}

// Has no tie to scalelink::Error, so catching it shows that a handler's own exception comes
// through the call unchanged.
struct Enough {};

TEST_F(WrapperTest, HandlersCancelOrThrowThroughTheCall)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    std::vector<std::string> tares;
    for (int key = 1; key <= 20; ++key) tares.push_back(std::to_string(key) + ",1");
    ASSERT_EQ(scale.Push("Tare", tares), tares.size());

    uint64_t last = 0;
    // Cancels from inside the running call. last staying at 3 of 20 records shows that no further
    // progress is reported after the cancel.
    scale.OnProgress([&](uint64_t done, uint64_t) {
        last = done;
        if (done == 3) scale.Cancel();
    });
    EXPECT_THROW(scale.Pull("Tare"), CancelledError);
    EXPECT_EQ(last, 3u);

    scale.OnProgress([](uint64_t done, uint64_t) {
        if (done == 2) throw Enough{};
    });
    EXPECT_THROW(scale.Pull("Tare"), Enough);
    // Taken off so that an Enough caught below comes from the row or report handler and not from
    // this one.
    scale.OnProgress(nullptr);

    int seen = 0;
    EXPECT_THROW(scale.Pull("Tare", 0, 0xFFFF,
                            [&](std::string_view, std::span<const unsigned char>) {
                                // Counts before it throws, so seen is 4 when the fourth record
                                // ends the pull and would be higher if the handler were called
                                // again.
                                if (++seen == 4) throw Enough{};
                            }),
                 Enough);
    EXPECT_EQ(seen, 4);
    EXPECT_THROW(scale.Report("Day-Time Report", 1, kLastReportRecord, 0, [](const ReportLine&) { throw Enough{}; }),
                 Enough);

    // Cancelled and failed calls leave the session usable.
    EXPECT_EQ(scale.Pull("Tare"), tares);
}

TEST_F(WrapperTest, CancelFromAnotherThreadEndsALongPull)
{
    // The delay on replies makes the pull of 100 records slow enough for the other thread to
    // cancel it midway.
    Start({.replyDelayMs = 20});
    Scale scale("127.0.0.1", sim->Port());
    std::vector<std::string> tares;
    for (int key = 1; key <= 100; ++key) tares.push_back(std::to_string(key) + "," + std::to_string(key));
    ASSERT_EQ(scale.Push("Tare", tares), tares.size());

    // Raised by the pulling thread and read by the canceller, hence atomic.
    std::atomic<int> pulled{0};
    std::thread canceller([&] {
        // Without a deadline, a pull that ends before its third record would leave this thread
        // waiting and the join below hanging.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pulled.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        scale.Cancel();
    });
    EXPECT_THROW(scale.Pull("Tare", 0, 0xFFFF, [&](std::string_view, std::span<const unsigned char>) { ++pulled; }),
                 CancelledError);
    // Joined before the thread object goes out of scope, since destroying a joinable thread ends
    // the program. The check above is an EXPECT, so its failure does not skip this.
    canceller.join();
    EXPECT_GE(pulled.load(), 3);
    // Allows for records that arrive while the cancel takes effect, yet stays far below the 100 a
    // finished pull would deliver.
    EXPECT_LT(pulled.load(), 20);
    EXPECT_EQ(scale.Pull("Tare", 1, 3), (std::vector<std::string>{"1,1", "2,2", "3,3"}));
}

TEST_F(WrapperTest, NothingOnStandardOutputAndTheTraceOnlyInItsSink)
{
    Start();
    Scale scale("127.0.0.1", sim->Port());
    ::testing::internal::CaptureStdout();
    scale.Push("Tare", {"1,5", "2,6"});
    const std::vector<std::string> pulled = scale.Pull("Tare");
    scale.Report("Day-Time Report");
    // Ends the capture started before the push, so it covers push, pull and report without a trace
    // set.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pulled.size(), 2u);

    std::vector<std::string> trace;
    // Each line is copied into a string, as a view need not stay valid after the handler returns.
    scale.SetTrace([&](std::string_view line) { trace.emplace_back(line); });
    ::testing::internal::CaptureStdout();
    scale.Pull("Tare");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].rfind("lpPackHeader->wCtrl: ", 0), 0u) << trace[0];

    trace.clear();
    // Also drops the handler's reference to trace, which is destroyed before scale because it was
    // declared later.
    scale.SetTrace(nullptr);
    scale.Pull("Tare");
    EXPECT_TRUE(trace.empty());
}

TEST_F(WrapperTest, MovedFromSessionsThrowAndTheSessionLivesOn)
{
    Start();
    Scale first("127.0.0.1", sim->Port());
    Scale second(std::move(first));
    EXPECT_FALSE(first.Valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(second.Valid());

    // One row for each operation tried on a moved-from session; the name tells which one failed.
    // An operation added to Session is not covered until it has a row here.
    const std::vector<std::pair<const char*, std::function<void(Session&)>>> uses = {
        {"Message", [](Session& s) { s.Message(); }},
        {"SetTimeouts", [](Session& s) { s.SetTimeouts({}); }},
        {"SetTrace", [](Session& s) { s.SetTrace(nullptr); }},
        {"OnProgress", [](Session& s) { s.OnProgress(nullptr); }},
        {"Open", [&](Session& s) { s.Open("127.0.0.1", sim->Port()); }},
        {"Probe", [](Session& s) { s.Probe(); }},
        {"ScaleType", [](Session& s) { s.ScaleType(); }},
        {"Close", [](Session& s) { s.Close(); }},
        {"Cancel", [](Session& s) { s.Cancel(); }},
        {"Push", [](Session& s) { s.Push("Tare", {"1,5"}); }},
        {"PushText", [](Session& s) { s.PushText("Tare", "1,5"); }},
        {"PushRecords", [](Session& s) { s.PushRecords("Tare", std::vector<unsigned char>(8)); }},
        {"Pull", [](Session& s) { s.Pull("Tare"); }},
        {"Delete", [](Session& s) { s.Delete("Tare", 1, 1); }},
        {"DeleteAll", [](Session& s) { s.DeleteAll("Tare"); }},
        {"Report", [](Session& s) { s.Report("Day-Time Report"); }},
        {"Load", [](Session& s) { s.Load("file.txt"); }},
        {"LoadPackets", [](Session& s) { s.LoadPackets("file.pkt"); }},
    };
    for (const auto& [name, use] : uses) EXPECT_THROW(use(first), BadInputError) << name;
    // Counted after the refused uses, so the difference below is the one request of the push
    // through the new owner.
    const int requests = sim->RequestCount();
    EXPECT_EQ(second.Push("Tare", {"1,5"}), 1u);
    EXPECT_EQ(sim->RequestCount(), requests + 1);

    Scale third("127.0.0.1", sim->Port());
    third = std::move(second);  // frees the session third had
    EXPECT_FALSE(second.Valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW(second.Delete("Tare", 1, 1), BadInputError);
    // The record deleted is the one pushed through second, so the count of 1 shows that third
    // works with the session it took over.
    EXPECT_EQ(third.Delete("Tare", 1, 1), 1u);

    first = std::move(third);  // a moved-from object takes a session again
    EXPECT_TRUE(first.Valid());
    EXPECT_EQ(first.Push("Tare", {"2,6"}), 1u);
    // Key 1 was deleted through third, so only the record just pushed is left.
    EXPECT_EQ(first.Pull("Tare"), std::vector<std::string>{"2,6"});
}

TEST(WrapperOffline, CatalogueAndConversions)
{
    // Found in lower case, though the catalogue's own spelling is "Tare".
    const std::optional<Type> tare = FindType("tare");
    ASSERT_TRUE(tare.has_value());
    EXPECT_EQ(tare->Code(), 215);
    EXPECT_EQ(tare->Name(), "Tare");
    EXPECT_EQ(tare->RecordSize(), 8u);
    EXPECT_EQ(tare->LargestKey(), 0xFFFFu);
    ASSERT_EQ(tare->FieldCount(), 2);
    EXPECT_EQ(tare->FieldAt(1).Name(), "tare_value");
    // With two fields the valid indexes are 0 and 1, so 2 is the first one refused.
    EXPECT_THROW(tare->FieldAt(2), std::out_of_range);
    EXPECT_EQ(FindType(215)->Name(), "Tare");
    // A type's number is accepted as text too and leads to the same type as the integer.
    EXPECT_EQ(FindType("215")->Code(), 215);
    EXPECT_FALSE(FindType("Fruit").has_value());
    EXPECT_FALSE(FindType(1).has_value());

    const std::optional<Type> barcode = FindType("Barcode");
    ASSERT_TRUE(barcode.has_value());
    const std::vector<std::string_view> names = barcode->FieldAt(1).Choices();
    ASSERT_EQ(names.size(), 6u);
    // A choice with a comma in its name, the case that Value leaves out when it builds a line.
    EXPECT_EQ(names[3], "CODE 25, Wide");
    EXPECT_TRUE(barcode->FieldAt(0).Choices().empty());

    const std::vector<unsigned char> record = ToRecord("Tare", "12,250");
    // Little-endian: key 12 in the first bytes and the tare 250 in bytes 4 to 7.
    EXPECT_EQ(record, (std::vector<unsigned char>{12, 0, 0, 0, 250, 0, 0, 0}));
    EXPECT_EQ(ToLine(215, record), "12,250");
    // The separator is not kept in the record, so it has to be given for each direction.
    EXPECT_EQ(ToLine("Tare", ToRecord("Tare", "12;250", ";"), ";"), "12;250");
    EXPECT_NO_THROW(CheckLine("PLU", "5001,0,0,abc", ",", true));  // lenient: only the key
}

}  // namespace
}  // namespace scalelink::test
