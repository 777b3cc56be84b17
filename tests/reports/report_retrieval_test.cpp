// Report retrieval against the simulated scale over loopback.
#include "report_fixture.h"

#include "protocol/name_tables.h"
#include "protocol/record_types.h"
#include "records/byte_order.h"
#include "support/scale_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace scalelink::test {
namespace {

// A handle no line uses: its prefix entry is set freely to compute the text
// that a reply should give under a prefix.
constexpr int kScratchHandle = 0x7F00FF00;

// The converter looks the prefix up by handle, so it must be stored first. The separate handle
// leaves the tested line's own prefix as the retrieval set it, for the tests that check it
// afterwards.
std::string ConvertUnder(BinToStrFn f, const Reply& reply, const std::string& prefix)
{
    SetReportPrefix(kScratchHandle, prefix);
    return Convert(f, reply, kScratchHandle);
}

// A discount reply of record number `record` with one named item.
Reply DiscountReply(int32_t record)
{
    // Only item 0 is named, so the discount converter gives exactly one line under each report
    // index, whether it prints the named items or item 0 alone.
    Reply r(168);
    r.U8(0, 0).Date(1, 24, 3, 7).I32(4, record).I32(8, 1250).Item(12, u"Apple", 0, 12345, 1250);
    return r;
}

sim::Answer AnswerWith(const sim::Packet& request, const Reply& reply)
{
    // Echoes the request's control value and sends one record whose size is taken from the reply
    // itself.
    return sim::Answer{request.ctrl, static_cast<uint16_t>(reply.bytes.size()), 1, reply.bytes};
}

// Runs report retrievals against the simulated scale and reads back what went out. Tests compare
// three traces: the requests the scale received, the progress and record callbacks in CallbackLog,
// and the prefix left under the line's handle.
class ReportRetrieval : public ProbedScaleTest {
protected:
    // The parameters are the lower record number, the upper one, a field that is 0 throughout
    // these tests, and the selector. The selector becomes the first request byte and the middle
    // field of the prefix.
    int Run(const char* command, const char* name, const std::string& parameters, const char* d = ",")
    {
        const CMDHEADER header = Command(command);
        return ProcStrStream_Report(&header, name, parameters.c_str(), static_cast<int>(parameters.size()),
                                    bin.data(), static_cast<int>(bin.size()), out.data(),
                                    static_cast<int>(out.size()), handle, 0, "\t", d);
    }

    // The request records the scale received, as hex.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> requests;
        for (const sim::Bytes& p : scale->ReceivedPackets()) {
            // The two 16-bit values at bytes 3 and 5 multiply to the length of the record area,
            // which begins at byte 15.
            const size_t size = static_cast<size_t>(LoadU16(p.data() + 3)) * LoadU16(p.data() + 5);
            requests.push_back(ToHex(p.data() + 15, size));
        }
        return requests;
    }

    std::vector<unsigned char> bin = std::vector<unsigned char>(4096);
    std::vector<char> out = std::vector<char>(8192);
};

TEST_F(ReportRetrieval, DiscountReadGeWalksEveryIndexAndStopsAboveUpper)
{
    // Record n is answered with a reply that carries n + 1.
    scale->SetTypeHandler(284, [](const sim::Packet& request) {
        // The asked record number lies at byte 2 of the request, after the selector and the report
        // index.
        return AnswerWith(request, DiscountReply(static_cast<int32_t>(LoadU32(request.records.data() + 2)) + 1));
    });
    const int result = Run("Discount Report,READ GE", "Discount Report", "1,3,0,7");

    std::vector<std::string> expectedRequests;
    std::vector<CallbackCall> expected;
    int count = 0;
    for (int index = 1; index <= 5; ++index) {
        // Asking for 1 returns record 2, so the next request asks for 3. That returns 4, which is
        // above the upper number 3 and ends the index. Five indexes of two exchanges make ten
        // requests.
        for (int record : {1, 3}) {
            char hex[64];
            std::snprintf(hex, sizeof hex, "07 %02X %02X 00 00 00 00 00 00 00", index, record);
            expectedRequests.push_back(hex);
            // Progress is reported before the record of the same exchange, and its count runs on
            // across the indexes instead of starting again at 1.
            expected.push_back({'p', handle, std::to_string(++count), 1});
            // Only the first reply of each index is delivered; the second lies above the upper
            // number, so it has a progress call and no record call.
            if (record == 1) {
                const std::string prefix = "1,7," + std::to_string(index);
                const std::string text = ConvertUnder(BinToStrDiscount_Report284, DiscountReply(2), prefix);
                expected.push_back({'r', handle, text, static_cast<int>(text.size())});
            }
        }
    }
    EXPECT_EQ(Requests(), expectedRequests);
    const std::vector<CallbackCall> calls = CallbackLog::Calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, expected[i].kind) << "call " << i;
        EXPECT_EQ(calls[i].line, expected[i].line) << "call " << i;
        EXPECT_EQ(calls[i].text, expected[i].text) << "call " << i;
        EXPECT_EQ(calls[i].value, expected[i].value) << "call " << i;
    }
    // The tenth exchange's reply (record 4) converted to one line.
    const std::string last = ConvertUnder(BinToStrDiscount_Report284, DiscountReply(4), "1,7,5");
    EXPECT_EQ(result, static_cast<int>(last.size()));
    EXPECT_EQ(std::string(out.data()), last);
    EXPECT_EQ(ReportPrefix(handle), "1,7,5");
}

TEST_F(ReportRetrieval, RequestBytesAndPrefixPerReport)
{
    // Each type's handler echoes a reply whose record number is 0, so that
    // every loop moves on by one record number.
    for (uint16_t type : {282, 283, 287}) {
        // A count of 0 means that no record follows, so the reply converts to the empty text.
        scale->SetTypeHandler(type, [](const sim::Packet& request) {
            return sim::Answer{request.ctrl, 168, 0, {}};
        });
    }
    // The third and fourth rows show the difference in stepping: a single-step report stops after
    // one exchange despite an upper number of 100, while the PLU total walks 7, 8 and 9. Names
    // match regardless of case. An unknown name or command returns 0 and sends nothing.
    struct Case {
        const char* command;
        const char* name;
        const char* parameters;
        int result;
        std::vector<std::string> requests;
        // Null means that the run must not touch the stored prefix, which is set to "untouched"
        // beforehand.
        const char* prefix;
    } cases[] = {
        {"Time Report,READ", "Time Report", "12,0,0,4", 0, {"04 0C 00 00 00"}, "1,4,1"},
        // Single step: one exchange however far the upper number lies.
        {"Plu Sale Report,READ GE", "Plu Sale Report", "1,100,0,2", 0, {"02 01"}, "1,2,1"},
        {"Non-PLU Report,READ", "Non-PLU Report", "30,0,0,5", 0, {"05 02 1E 00 00 00 00 00 00 00"}, "1,5,2"},
        // An empty reply text gives record number 0: the next request asks
        // for the following record number.
        {"PLU Total Report,READ GE",
         "plu total report",
         "7,9,0,3",
         0,
         {"03 01 07 00 00 00 00 00 00 00", "03 01 08 00 00 00 00 00 00 00", "03 01 09 00 00 00 00 00 00 00"},
         "1,3,1"},
        // Lower above upper: indexes run, no exchange.
        {"PLU Total Report,READ GE", "PLU Total Report", "10,5,0,3", 1, {}, nullptr},
        {"PLU Total Report,READ GE", "Sales Report", "1,5,0,3", 0, {}, nullptr},
        {"PLU Total Report,WRITE", "PLU Total Report", "1,5,0,3", 0, {}, nullptr},
        {"PLU Total Report,READ ALL", "PLU Total Report", "1,5,0,3", 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.parameters);
        // The cases share one scale and one callback log, so both are cleared to let the counts
        // below cover a single run.
        scale->ClearReceived();
        CallbackLog::Clear();
        SetReportPrefix(handle, "untouched");
        EXPECT_EQ(Run(c.command, c.name, c.parameters), c.result);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(CallbackLog::Progresses().size(), c.requests.size());
        // An accepted empty reply is still delivered, with length 0.
        const std::vector<CallbackCall> records = CallbackLog::Records();
        // The empty texts are still delivered one per exchange, so a listener can count records
        // without looking at their length.
        ASSERT_EQ(records.size(), c.requests.size());
        for (const CallbackCall& r : records) EXPECT_EQ(r.text, "");
        EXPECT_EQ(ReportPrefix(handle), c.prefix != nullptr ? c.prefix : "untouched");
    }
}

TEST_F(ReportRetrieval, EveryFailingExchangeEndsOnlyItsIndex)
{
    scale->SetTypeHandler(290, [](const sim::Packet& request) {
        Reply r(168);
        // The cancel converter needs a name in item 1, at byte 64; without it a good reply would
        // also give the empty text.
        r.I32(4, 5).Item(12, u"Pear", 1, 2, 300).Item(64, u"Plum", 1, 1, 150);
        return AnswerWith(request, r);
    });
    scale->SetMisbehaviour({sim::Fault::kBadCrc});
    EXPECT_EQ(Run("Cancel Report,READ GE", "Cancel Report", "1,9,0,1"), -1);
    // The upper number is 9, yet each of the four indexes sends one request: a failure is not
    // repeated and does not move on to the next record number. The following index still runs, and
    // the result is -1.
    EXPECT_EQ(Requests().size(), 4u);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_TRUE(CallbackLog::Records().empty());
    EXPECT_EQ(ReportPrefix(handle), "1,1,4");
}

TEST_F(ReportRetrieval, LostConnectionEndsItsIndexAndTheNextReconnects)
{
    scale->SetTypeHandler(290, [](const sim::Packet& request) {
        // Returning the number that was asked for makes the delivered line show record 6 directly
        // behind the prefix.
        const int32_t asked = static_cast<int32_t>(LoadU32(request.records.data() + 2));
        Reply r(168);
        r.I32(4, asked).Item(12, u"Pear", 1, 2, 300).Item(64, u"Plum", 1, 1, 150);
        return AnswerWith(request, r);
    });
    scale->SetMisbehaviour({sim::Fault::kCloseMidReply, 0, 3, 1});
    // READ makes one exchange per index, so losing the connection costs index 1 its only record.
    // The result is positive because a later index succeeded, in contrast to the test above, where
    // each index failed.
    EXPECT_GT(Run("Cancel Report,READ", "Cancel Report", "6,0,0,1"), 0);
    // Index 1 failed on its only exchange; 2 to 4 went through again.
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3", "4"}));
    const std::vector<CallbackCall> records = CallbackLog::Records();
    ASSERT_EQ(records.size(), 3u);
    // The eight characters are the prefix and the record number: 1,1,2 is index 2, the first that
    // succeeded, and 6 is the record asked for.
    EXPECT_EQ(records[0].text.substr(0, 8), "1,1,2,6,");
    EXPECT_EQ(records[2].text.substr(0, 8), "1,1,4,6,");
    EXPECT_GE(scale->ConnectionCount(), 2);
}

TEST_F(ReportRetrieval, SetActiveFromTheProgressCallbackStopsBeforeTheNextExchange)
{
    scale->SetTypeHandler(284, [](const sim::Packet& request) {
        return AnswerWith(request, DiscountReply(static_cast<int32_t>(LoadU32(request.records.data() + 2))));
    });
    // Switching the line off inside the third progress call does not undo that exchange: its
    // record still arrives. The flag takes effect before the fourth request and gives -100, with
    // 97 record numbers of index 1 still to go.
    CallbackLog::OnProgress([](int line, const char* text) {
        if (std::string(text) == "3") Set_Active(line, false);
    });
    EXPECT_EQ(Run("Discount Report,READ GE", "Discount Report", "1,100,0,1"), -100);
    EXPECT_EQ(Requests().size(), 3u);
    EXPECT_EQ(CallbackLog::ProgressTexts(), (std::vector<std::string>{"1", "2", "3"}));
    // The third reply was delivered; nothing after the abort.
    EXPECT_EQ(CallbackLog::Records().size(), 3u);
    // The last call being a record, not a progress report, shows that the abort itself causes no
    // further callback.
    EXPECT_EQ(CallbackLog::Calls().back().kind, 'r');
}

TEST_F(ReportRetrieval, RefusesWithoutSending)
{
    const CMDHEADER header = Command("Time Report,READ");
    // No line under the handle.
    EXPECT_EQ(ProcStrStream_Report(&header, "Time Report", "1", 1, bin.data(), 4096, out.data(), 4096,
                                   handle + 1000, 0, "\t", ","),
              -1);
    // A type code that is no record type.
    CMDHEADER unknown = header;
    // Only the type code changes, so the -1 below comes from that value and not from the rest of
    // the header.
    unknown.wType = 999;
    EXPECT_EQ(ProcStrStream_Report(&unknown, "Time Report", "1", 1, bin.data(), 4096, out.data(), 4096, handle, 0,
                                   "\t", ","),
              -1);
    EXPECT_EQ(ProcStrStream_Report(nullptr, "Time Report", "1", 1, bin.data(), 4096, out.data(), 4096, handle, 0,
                                   "\t", ","),
              -1);
    EXPECT_EQ(ProcStrStream_Report(&header, "Time Report", "1", 1, bin.data(), 4096, out.data(), 4096, handle, 0,
                                   "\t", nullptr),
              -1);
    // Checked once for the four calls: each must be turned down before it reaches the scale or a
    // callback.
    EXPECT_TRUE(scale->ReceivedPackets().empty());
    EXPECT_TRUE(CallbackLog::Calls().empty());
}

TEST_F(ReportRetrieval, LongSelectorAndDelimiterKeepTheWholePrefix)
{
    // The prefix grows to 68 characters (1 + 3 + 60 + 3 + 1), and the three-character delimiter
    // also has to be used when the parameters are split.
    const std::string selector(60, '9');
    scale->SetTypeHandler(287, [](const sim::Packet& request) { return sim::Answer{request.ctrl, 764, 0, {}}; });
    EXPECT_EQ(Run("Time Report,READ", "Time Report", "3<|>0<|>0<|>" + selector, "<|>"), 0);
    EXPECT_EQ(ReportPrefix(handle), "1<|>" + selector + "<|>1");
    // The selector's low 8 bits: 999...9 saturates to 0x7FFFFFFF.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"FF 03 00 00 00"}));
}

// ---- Retrieval from the simulator's sales data -----------------------------

BinToStrFn ConverterOf(int type)
{
    // The lookup result is used without a null check, so the type must be one that FindRecordType
    // knows.
    return FindRecordType(type)->binToStr;
}

// One report by name, with the type code it uses and the layout the simulator should send. The two
// line counts differ only for the discount report, where index 1 prints each named item and the
// other indexes only item 0.
struct SalesCase {
    const char* name;
    int type;
    bool layoutB;
    // Lines that one record gives; 0: as many as its hours sell.
    int linesIndex1;
    int linesOther;
};

class SalesRetrieval : public ReportRetrieval, public ::testing::WithParamInterface<SalesCase> {
protected:
    void SetUp() override
    {
        // ScaleTest::SetUp is called directly so that the scale can be started here with generated
        // sales data. The types listed in salesLayoutB are answered in layout B.
        ScaleTest::SetUp();
        sim::Config config;
        config.salesSeed = 20240307;
        config.salesRecords = 4;
        if (GetParam().layoutB) config.salesLayoutB = {static_cast<uint16_t>(GetParam().type)};
        StartProbedScale(config);
    }
};

// Hours with a non-zero amount in an hourly reply.
int SellingHours(const sim::Bytes& reply)
{
    int hours = 0;
    // The amount follows the 24-byte name of each 28-byte hour: hour 5 is read at 52 + 140 + 24 =
    // 216. A negative amount counts too, as it does in the converter.
    for (size_t h = 0; h < 24; ++h) hours += LoadU32(reply.data() + 52 + h * 28 + 24) != 0 ? 1 : 0;
    return hours;
}

TEST_P(SalesRetrieval, DeliversEveryRecordOfEveryIndex)
{
    const SalesCase& c = GetParam();
    const sim::SalesData& sales = scale->Sales();
    const int first = FirstReportIndexByName(c.name);
    const int count = ReportIndexCountByName(c.name);
    const bool single = SingleStepByName(c.name) != 0;

    // Two record numbers past the last one: each answered with the error
    // marker, which a report reply delivers as the empty text.
    int32_t last = 0;
    // The numbers are in ascending order, so back() is the highest of an index. One upper number
    // is used for the whole run, so it is taken over the indexes together.
    for (int index = first; index < first + count; ++index)
        last = std::max(last, sales.RecordNumbers(static_cast<uint16_t>(c.type), static_cast<uint8_t>(index)).back());
    const std::string parameters = "1," + std::to_string(last + 2) + ",0,6";
    const CMDHEADER header = Command((std::string(c.name) + ",READ GE").c_str());
    const int result = ProcStrStream_Report(&header, c.name, parameters.c_str(),
                                            static_cast<int>(parameters.size()), bin.data(), 4096, out.data(),
                                            static_cast<int>(out.size()), handle, 0, "\t", ",");

    std::vector<std::string> expected;
    size_t exchanges = 0;
    for (int index = first; index < first + count; ++index) {
        const std::vector<int32_t> numbers =
            sales.RecordNumbers(static_cast<uint16_t>(c.type), static_cast<uint8_t>(index));
        const std::string prefix = "1,6," + std::to_string(index);
        for (int32_t number : numbers) {
            const sim::Bytes record =
                sales.Record(static_cast<uint16_t>(c.type), static_cast<uint8_t>(index), number);
            ASSERT_FALSE(record.empty());
            // The calendar types are left out because their layout does not depend on byte 0.
            EXPECT_EQ(record[0] != 0, c.layoutB && c.type != 293 && c.type != 294 && c.type != 295);
            Reply reply(record.size());
            reply.bytes = record;
            // The expected text comes from the same converter, so this test checks which records
            // are fetched, in what order and under which prefix. The line count below is the
            // separate check on the content.
            const std::string text = ConvertUnder(ConverterOf(c.type), reply, prefix);
            const int lines = index == 1 ? c.linesIndex1 : c.linesOther;
            EXPECT_EQ(static_cast<int>(Lines(text).size()), lines != 0 ? lines : SellingHours(record))
                << "index " << index << " record " << number;
            expected.push_back(text);
        }
        // An empty reply moves the request on by one number. With records 1, 3 and 7 and an upper
        // number of 10, three exchanges find them and 8, 9 and 10 come back empty: 3 + (10 - 7) =
        // 6. A single-step report makes one exchange per index.
        exchanges += single ? 1 : numbers.size() + static_cast<size_t>(last + 2 - numbers.back());
        if (!single) expected.insert(expected.end(), static_cast<size_t>(last + 2 - numbers.back()), "");
    }
    std::vector<std::string> delivered;
    for (const CallbackCall& r : CallbackLog::Records()) {
        EXPECT_EQ(r.value, static_cast<int>(r.text.size()));
        delivered.push_back(r.text);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(CallbackLog::ProgressTexts().size(), exchanges);
    // Reports that step end on an empty text, so their result is 0; a single-step report returns
    // the length of its last record's text.
    EXPECT_EQ(result, static_cast<int>(expected.back().size()));
}

// Type 283 appears under two names, each with its own report indexes. The types with two layouts
// appear twice, with 26 and 15 lines, and the hourly ones use 0 because their line count depends
// on the data.
INSTANTIATE_TEST_SUITE_P(
    EveryReport, SalesRetrieval,
    ::testing::Values(SalesCase{"Plu Sale Report", 282, false, 26, 26}, SalesCase{"Plu Sale Report", 282, true, 15, 15},
                      SalesCase{"PLU Total Report", 283, false, 1, 1}, SalesCase{"Non-PLU Report", 283, false, 1, 1},
                      SalesCase{"Discount Report", 284, false, 3, 1},
                      SalesCase{"Department Report", 285, false, 26, 26},
                      SalesCase{"Department Report", 285, true, 15, 15},
                      SalesCase{"Depart Time Report", 286, false, 0, 0}, SalesCase{"Time Report", 287, false, 0, 0},
                      SalesCase{"CheckOut Report", 288, false, 26, 26}, SalesCase{"CheckOut Report", 288, true, 15, 15},
                      SalesCase{"Cancel Report", 290, false, 1, 1}, SalesCase{"Vendor Report", 291, false, 26, 26},
                      SalesCase{"Vendor Report", 291, true, 15, 15}, SalesCase{"Day-Time Report", 293, false, 7, 7},
                      SalesCase{"Month-Time Report", 294, false, 31, 31},
                      SalesCase{"Year-Time Report", 295, false, 12, 12}),
    [](const ::testing::TestParamInfo<SalesCase>& info) {
        // Test names may not contain spaces or dashes, so "Day-Time Report" becomes DayTimeReport.
        // The suffix keeps the two layouts of one report from getting the same name.
        std::string name = info.param.name;
        name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }), name.end());
        return name + (info.param.layoutB ? "LayoutB" : "");
    });

TEST(SalesData, AnswersTheAskedRecordOrTheNextAboveAndIsReproducible)
{
    const sim::SalesData sales(sim::SalesConfig{7, 6, {}});
    const std::vector<int32_t> numbers = sales.RecordNumbers(283, 1);
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_TRUE(sales.RecordNumbers(283, 3).empty());  // no third index
    EXPECT_EQ(sales.RecordNumbers(293, 1), std::vector<int32_t>{1});

    sim::Packet request;
    request.type = 283;
    request.ctrl = 3;
    request.count = 1;
    request.size = 10;
    // Reuses the outer request by reference, so only the index and the record number change
    // between calls. The index defaults to 1, and the ten bytes match the size set above.
    const auto ask = [&](int32_t record, uint8_t index = 1) {
        request.records = FromHex("06 00 00 00 00 00 00 00 00 00");
        request.records[1] = index;
        StoreU32(request.records.data() + 2, static_cast<uint32_t>(record));
        return sales.Respond(request);
    };
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Asking for the number itself or for one in the gap below it.
        for (int32_t asked : {numbers[i], i == 0 ? 0 : numbers[i - 1] + 1}) {
            const sim::Answer a = ask(asked);
            ASSERT_EQ(a.count, 1);
            EXPECT_EQ(a.ctrl, 3);
            EXPECT_EQ(a.size, 168);
            EXPECT_EQ(LoadI32(a.records.data() + 4), numbers[i]) << "asked " << asked;
            EXPECT_EQ(a.records, sales.Record(283, 1, numbers[i]));
        }
    }
    // Going past the last record and asking for an index without records give the same answer:
    // count 0 and the error marker added to the echoed control value.
    for (const sim::Answer& past : {ask(numbers.back() + 1), ask(1, 3)}) {
        EXPECT_EQ(past.count, 0);
        EXPECT_EQ(past.ctrl, 3 | sim::kErrorMarker);
    }
    // A second object built from the same settings must give identical bytes, so that expected
    // texts can be worked out independently of the running scale.
    EXPECT_EQ(sim::SalesData(sim::SalesConfig{7, 6, {}}).Record(283, 1, numbers[2]), sales.Record(283, 1, numbers[2]));
    EXPECT_NE(sim::SalesData(sim::SalesConfig{8, 6, {}}).Record(283, 1, 1), sales.Record(283, 1, numbers[0]));
    // A request of the wrong size is refused.
    request.size = 5;
    // Size field and data are shortened together, so the refusal is due to the wrong length for
    // this type and not to a mismatch between the two.
    request.records.resize(5);
    EXPECT_EQ(sales.Respond(request).ctrl, 3 | sim::kErrorMarker);
}

}  // namespace
}  // namespace scalelink::test
