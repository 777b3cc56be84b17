// The files in samples/: each loads into the simulated scale, and reading the
// records back gives what the file holds.
#include "batch/batch_support.h"
#include "protocol/record_types.h"
#include "support/scale_fixture.h"

#include <cstdlib>
#include <map>

namespace scalelink::test {
namespace {

struct Sample {
    const char* file;
    int fileMode;
    uint16_t type;
    const char* name;
};

const Sample kSamples[] = {
    {"plu_plain.txt", 0, 207, "PLU"},
    {"plu_delete_all.txt", 3, 207, "PLU"},
    {"plu_section.txt", 4, 207, "PLU"},
    {"tare_section.txt", 4, 215, "Tare"},
    {"extra_text_section.txt", 4, 209, "Extra Text"},
    {"advertisement_section.txt", 4, 220, "Advertisement"},
    {"preset_key_section.txt", 4, 216, "Preset Key"},
    {"date_text_section.txt", 4, 219, "Date Text"},
    {"barcode_section.txt", 4, 214, "Barcode"},
    {"run_message_section.txt", 4, 213, "Run Message"},
    {"default_label_section.txt", 4, 243, "Default Label"},
    {"group_section.txt", 4, 210, "Group"},
    {"plu_label_section.txt", 4, 208, "PLU Label"},
    {"vendor_section.txt", 4, 204, "Vendor"},
    {"tax_rate_section.txt", 4, 218, "Tax Rate"},
    {"discount_section.txt", 4, 221, "Discount"},
    {"store_name_section.txt", 4, 212, "Store Name"},
    {"keyboard_config_section.txt", 4, 233, "Keyboard Config"},
    {"head_and_foot_section.txt", 4, 211, "Head and Foot"},
    {"special_offer_price_section.txt", 4, 224, "Special Offer Price"},
};

sim::Bytes Convert(int type, const std::string& line)
{
    const RECTYPEINFO* info = RecordTypeInfo(type);
    sim::Bytes record(static_cast<size_t>(info->recordSize));
    EXPECT_EQ(info->strToBin(line.data(), static_cast<uint32_t>(line.size()), record.data(),
                             static_cast<uint32_t>(record.size()), ","),
              info->recordSize)
        << line;
    return record;
}

// The data lines of a sample: its lines without the first one where the file
// mode gives the first line a role.
std::vector<std::string> DataLines(const Sample& s)
{
    std::vector<std::string> lines = Lines(ReadFile(SamplePath(s.file)));
    const bool header = s.fileMode == 4 || (s.fileMode == 3 && !lines.empty() && lines[0] == "D:A");
    if (header && !lines.empty()) lines.erase(lines.begin());
    return lines;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string Join(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line;
}

// A data line as the scale's record prints back. Most lines come back as
// written; these record types print some fields at other positions or in
// another form than they read them.
std::string PrintedBack(uint16_t type, const std::string& line)
{
    std::vector<std::string> f = Split(line);
    f.resize(std::max<size_t>(f.size(), 14));
    switch (type) {
    case 207:  // PLU: numbers 2 and 3 trade positions 7 and 8
        std::swap(f[7], f[8]);
        return Join({f.begin(), f.begin() + 24});
    case 208:  // label format: format bytes 8 and 9 trade positions 9 and 10
        std::swap(f[9], f[10]);
        return Join({f.begin(), f.begin() + 14});
    case 243:  // general record: settings 3 to 5 read from 11-13, printed at 8-10, then the code groups (1 each)
        return Join({f[0], f[1], "0", "0", "0", "0", f[6], "0", f[11], f[12], f[13], "1", "1", "1"});
    case 211:  // head and foot: the flag byte prints 1 only when it holds 11
        f[1] = f[1] == "11" ? "1" : "0";
        return Join({f.begin(), f.begin() + 4});
    default:
        return line;
    }
}

class Samples : public ProbedScaleTest {
protected:
    // The texts the record callback received from a READ ALL section of type
    // name, without the section header line and the line ends.
    std::vector<std::string> ReadAll(const char* name)
    {
        CallbackLog::Clear();
        const std::string file =
            files.Write("read_all.txt", std::string("[KQ_STAND_FIRE,") + name + ",READ ALL,0,0,0,0]\n");
        LoadTxtFile(file.c_str(), handle, 0, 4);
        std::vector<std::string> texts;
        const auto records = CallbackLog::Records();
        for (size_t i = 1; i < records.size(); ++i) {
            std::string t = records[i].text;
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
            texts.push_back(t);
        }
        return texts;
    }

    TempDir files;
};

TEST_F(Samples, EveryTextSampleLoadsAndReadsBackEqual)
{
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(4096);
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const std::string clear = std::string(s.name) + ",DELETE ALL,0,0,0,0";
        CMDHEADER deleteAll{};
        ASSERT_EQ(StrToBinCmd(clear.c_str(), static_cast<uint32_t>(clear.size()), &deleteAll, 8, ","), 8);
        ASSERT_GE(ProcStrStream(&deleteAll, clear.c_str(), 0, bin.data(), 4096, out.data(), 4096, handle, 0, "\t", ","),
                  0);

        ASSERT_EQ(LoadTxtFile(SamplePath(s.file).c_str(), handle, 0, s.fileMode), 0);

        // The scale holds exactly the records of the data lines.
        const std::vector<std::string> lines = DataLines(s);
        ASSERT_FALSE(lines.empty());
        const uint8_t keyWidth = sim::FindType(s.type)->keyWidth;
        std::map<uint32_t, sim::Bytes> expected;
        for (const std::string& line : lines) {
            sim::Bytes record = Convert(s.type, line);
            uint32_t key = 0;
            for (uint8_t i = 0; i < keyWidth; ++i) key |= static_cast<uint32_t>(record[i]) << (8 * i);
            expected[key] = record;
        }
        EXPECT_EQ(scale->Records(s.type), expected);

        // Read back through the library, the lines print as written.
        std::vector<std::string> printed;
        for (const std::string& line : lines) printed.push_back(PrintedBack(s.type, line));
        EXPECT_EQ(ReadAll(s.name), printed);
    }
}

// plu_tare.pkt: the first 8 PLU records of plu_plain.txt in one packet, the
// tare records of tare_section.txt one per packet, then the remaining PLU
// records; every packet has a "WRITE" header. Only the last packet of a file
// may hold fewer records than its type's packet takes, since the loader reads
// that many records before the next header. Run this test with
// SCALELINK_WRITE_SAMPLES=1 to write the file anew after changing the text
// samples.
std::string PacketSample(const Sample& plu, const Sample& tare)
{
    auto header = [](const char* command) {
        CMDHEADER h{};
        StrToBinCmd(command, static_cast<uint32_t>(std::strlen(command)), &h, 8, ",");
        return h;
    };
    std::string file;
    std::vector<sim::Bytes> records;
    for (const std::string& line : DataLines(plu)) records.push_back(Convert(207, line));
    const auto eighth = records.begin() + static_cast<long>(std::min<size_t>(records.size(), 8));
    AppendPacket(file, header("PLU,WRITE"), {records.begin(), eighth});
    for (const std::string& line : DataLines(tare)) AppendPacket(file, header("Tare,WRITE"), {Convert(215, line)});
    AppendPacket(file, header("PLU,WRITE"), {eighth, records.end()});
    return file;
}

TEST_F(Samples, PacketSampleHoldsTheTextSamplesAndLoads)
{
    const Sample& plu = kSamples[0];
    const Sample& tare = kSamples[3];
    ASSERT_STREQ(tare.file, "tare_section.txt");
    const std::string built = PacketSample(plu, tare);
    const std::string path = SamplePath("plu_tare.pkt");
    if (std::getenv("SCALELINK_WRITE_SAMPLES") != nullptr) {
        std::ofstream(path, std::ios::binary) << built;
    }
    ASSERT_EQ(ReadFile(path), built) << "plu_tare.pkt no longer matches the text samples";

    scale->ClearReceived();
    ASSERT_EQ(LoadBinFile(path.c_str(), handle, 6, 0), 0);
    std::vector<int> counts;
    for (const sim::Bytes& p : scale->ReceivedPackets()) counts.push_back(PacketCount(p));
    EXPECT_EQ(counts, (std::vector<int>{8, 1, 1, 1, 3}));

    // Read back through the library, both tables print as the text samples.
    std::vector<std::string> plus;
    for (const std::string& line : DataLines(plu)) plus.push_back(PrintedBack(207, line));
    EXPECT_EQ(ReadAll("PLU"), plus);
    EXPECT_EQ(ReadAll("Tare"), DataLines(tare));
}

}  // namespace
}  // namespace scalelink::test
