// Run by check_trial_type.sh against the library of a tree that has the
// trial type (250, "Trial"): its converter exports are declared by the
// header, exported and convert; the command vocabulary, the client interface
// and the C++ wrapper know the type.
#include <scalelink/scalelink.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Check adds to exactly one of these two counts per call, and main turns them into the printed
// totals and the exit code.
int failed = 0;
int passed = 0;

void Check(bool ok, const char* what)
{
    // The conditional yields the counter itself, not a copy, so the increment lands in passed or
    // failed.
    ++(ok ? passed : failed);
    if (!ok) std::printf("FAILED: %s\n", what);
}

}  // namespace

int main()
{
    const char line[] = "7,-12.34,Apple";
    unsigned char bin[64];
    // A known fill makes a byte written past the record visible: bin[26] must still be 0x55 after
    // the conversion.
    std::memset(bin, 0x55, sizeof bin);
    Check(StrToBinTrial(line, sizeof line - 1, bin, sizeof bin, ",") == 26, "StrToBinTrial gives 26 bytes");
    // Little-endian: key 7 in two bytes, then -12.34 as -1234 (0xFFFFFB2E) in four, then the name
    // in two-byte units. The initializer leaves the rest of the 26 bytes zero.
    const unsigned char expected[26] = {7, 0, 0x2E, 0xFB, 0xFF, 0xFF, 'A', 0, 'p', 0, 'p', 0, 'l', 0, 'e', 0};
    Check(std::memcmp(bin, expected, 26) == 0, "the record holds the key, the price and the name");
    Check(bin[26] == 0x55, "nothing past the record is written");
    Check(StrToBinTrial(line, sizeof line - 1, bin, 25, ",") == -1, "a buffer below 26 bytes is refused");

    std::memcpy(bin, expected, 26);
    char text[64];
    const int n = BinToStrTrial(bin, 26, text, sizeof text, ",", 0);
    // 16 is the 14 characters of the line plus CR and LF.
    Check(n == 16 && std::string(text) == "7,-12.34,Apple\r\n", "BinToStrTrial prints the line back");

    CMDHEADER header{};
    Check(StrToBinCmd("Trial,WRITE", 11, &header, sizeof header, ",") == 8 && header.wType == 250,
          "the command vocabulary names type 250 Trial");

    // The client interface lists and checks it from the catalogue.
    const scalelink_type* type = scalelink_type_find("Trial");
    Check(type != nullptr && type->code == 250 && type->kind == SCALELINK_KIND_MASTER && type->record_size == 26,
          "the client interface lists the trial type");
    unsigned char checked[64];
    Check(scalelink_line_to_record(250, line, sizeof line - 1, ",", checked, sizeof checked) == 26 &&
              std::memcmp(checked, expected, 26) == 0,
          "scalelink_line_to_record converts it");
    const char bad[] = "7,abc,Apple";
    Check(scalelink_check_line(250, bad, sizeof bad - 1, ",", 0) == SCALELINK_BAD_INPUT &&
              std::strstr(scalelink_message(nullptr), "is not a number") != nullptr,
          "its fields are checked");

    // An error thrown by the wrapper becomes a failed check with its message, so the totals are
    // still printed.
    try {
        const std::optional<scalelink::Type> t = scalelink::FindType("trial");
        Check(t && t->Code() == 250 && t->KeyWidth() == 2, "the C++ wrapper lists the trial type");
        const std::vector<unsigned char> record = scalelink::ToRecord("Trial", "8,1.50,Pear");
        // Unlike BinToStrTrial, ToLine is expected to give the line without CR and LF.
        Check(record.size() == 26 && scalelink::ToLine("Trial", record) == "8,1.50,Pear",
              "the C++ wrapper converts the trial type");
    } catch (const scalelink::Error& e) {
        Check(false, e.what());
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A run in which no check passed is a failure too, even with nothing counted as failed.
    return failed == 0 && passed > 0 ? 0 : 1;
}
