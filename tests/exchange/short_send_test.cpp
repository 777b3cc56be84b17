// A request that does not go out whole is a failure: with a line whose send
// stops short, the exchange and the commands above it report -1 instead of
// the 0 of an acknowledged write, and the line is closed.
#include "line/line_table.h"
#include "protocol/record_types.h"
#include "support/scale_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace scalelink::test {
namespace {

// Nothing crosses a wire here: the line accepts all but the last byte of
// every send, as a socket does when the peer goes away mid-request.
class ShortSendLine final : public CLine {
public:
    bool Connect() override { return connected = true; }
    int Send(const unsigned char*, int length) override
    {
        ++sends;
        return length - 1;
    }
    int Receive(unsigned char*, int) override { return 0; }
    int ReceiveWithin(unsigned char*, int, int) override { return 0; }
    bool Drain() override { return true; }
    bool Close() override
    {
        connected = false;
        ++closes;
        return true;
    }
    bool IsConnected() const override { return connected; }
    void NotifyRecord(const char*, int) override {}
    void NotifyProgress(const char*) override {}
    void SetHandle(int h) override { handle = h; }
    int GetHandle() const override { return handle; }
    void SetScaleType(uint16_t) override {}
    uint16_t GetScaleType() const override { return 0; }
    void NotifyMessage(const char*) override {}

    bool connected = false;
    int sends = 0;
    int closes = 0;
    int handle = 0;
};

TEST(ShortSend, IsAFailureAndClosesTheLine)
{
    constexpr int kHandle = 4711;
    auto line = std::make_shared<ShortSendLine>();
    line->SetHandle(kHandle);
    line->SetActive(true);
    RegisterLine(kHandle, line);
    FillRecordTypeTable();

    CMDHEADER write{};
    ASSERT_EQ(StrToBinCmd("Tare,WRITE", 10, &write, 8, ","), 8);
    const unsigned char tare[8] = {1, 0, 0, 0, 5, 0, 0, 0};
    std::vector<unsigned char> bin(64, 0xAA);
    EXPECT_EQ(ProcBinStream(&write, tare, 8, 1, bin.data(), 64, nullptr, 0, kHandle, ","), -1);
    EXPECT_EQ(bin[0], 0xAA);
    EXPECT_FALSE(line->IsConnected());
    EXPECT_EQ(line->closes, 1);

    EXPECT_EQ(ProcStrStream(&write, "1,5", 3, nullptr, 0, nullptr, 0, kHandle, 0, "\t", ","), -1);

    // A text batch load stops at the failed exchange instead of reporting
    // the file as loaded.
    const std::string path = testing::TempDir() + "short_send_tare.txt";
    std::ofstream(path) << "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,5\n2,6\n";
    EXPECT_EQ(LoadTxtFile(path.c_str(), kHandle, 0, 4), -1);
    EXPECT_EQ(line->sends, 3);  // the exchange above, ProcStrStream, the first line of the file
    std::remove(path.c_str());
    RemoveLine(kHandle, line.get());
}

}  // namespace
}  // namespace scalelink::test
