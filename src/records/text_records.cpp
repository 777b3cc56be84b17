// Text records: extra text (404 bytes), advertisement (124) and run message
// (200).
#include "exports/export_frame.h"
#include "records/converter.h"

#include <algorithm>
#include <memory>

namespace scalelink {
namespace {

constexpr size_t kExtSize = 404;
constexpr size_t kAdvSize = 124;
constexpr size_t kMsgSize = 200;

constexpr size_t kExtTextUnits = 200;
constexpr size_t kAdvTextUnits = 60;
constexpr size_t kMsgTextUnits = 100;

// The extra text holds four segments separated by 0x1A. In the text form each
// segment follows "<p font=N>"; the font number is not stored, and printing
// always writes "<p font=1>".
constexpr std::string_view kSegmentMarker = "<p font=";
constexpr std::string_view kSegmentPrinted = "<p font=1>";
constexpr char kSegmentSeparator = '\x1A';
constexpr int kSegments = 4;

// Joins segments 1 to 4 of the working copy with three separators; pieces
// beyond the fourth are ignored. out must hold copy.size() + 3 bytes.
size_t JoinSegments(std::string_view copy, char* out)
{
    CTokenList pieces(copy, kSegmentMarker);
    size_t n = 0;
    for (int i = 1; i <= kSegments; ++i) {
        std::string_view piece = pieces.Field(i);
        const size_t close = piece.find('>');
        if (close != std::string_view::npos) piece.remove_prefix(close + 1);
        if (!piece.empty()) std::memcpy(out + n, piece.data(), piece.size());
        n += piece.size();
        if (i < kSegments) out[n++] = kSegmentSeparator;
    }
    return n;
}

}  // namespace
}  // namespace scalelink

using namespace scalelink;

int SCALELINK_CALL StrToBinExt(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
        WorkingText copy(text, textLen);
        const std::string_view view = copy.View();
        // A line without the delimiter fails with bin untouched.
        const std::string_view delim = DelimiterView(delimiter);
        const size_t first = delim.empty() ? std::string_view::npos : view.find(delim);
        if (first == std::string_view::npos) return -1;
        unsigned char local[kExtSize];
        const bool inPlace = binLen >= kExtSize && Apart(bin, kExtSize, view);
        unsigned char* record = inPlace ? bin : local;
        ZeroRecord<kExtSize>(record);
        StoreU32(record, static_cast<uint32_t>(ParseInteger(view.substr(0, first))));
        // The markup is searched in the whole line, not only in field 1.
        char joinedLocal[1024];
        std::unique_ptr<char[]> heap;
        char* joined = joinedLocal;
        if (view.size() + kSegments > sizeof joinedLocal) {
            heap.reset(new char[view.size() + kSegments]);
            joined = heap.get();
        }
        const size_t n = JoinSegments(view, joined);
        AnsiToWideWithBreaks(record + 4, kExtTextUnits, std::string_view(joined, n));
        return inPlace ? static_cast<int>(kExtSize) : FinishRecord(record, kExtSize, bin, binLen);
    });
}

int SCALELINK_CALL BinToStrExt(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kExtSize>(
            bin, binLen, text, textLen, delimiter, [](const unsigned char* r, TextOut& out, std::string_view d) {
                out.PutUnsigned(LoadU32(r));
                out.Put(d);
                // 200 units take at most 800 bytes in any code page.
                char decoded[1024];
                const size_t n = WideToAnsi(decoded, std::min(WideCapacity(kExtTextUnits, 400), sizeof decoded), r + 4,
                                            kExtTextUnits);
                out.Put(kSegmentPrinted);
                size_t start = 0;
                for (size_t i = 0; i < n; ++i) {
                    if (decoded[i] != '\n' && decoded[i] != kSegmentSeparator) continue;
                    out.Put(std::string_view(decoded + start, i - start));
                    out.Put(decoded[i] == '\n' ? kLineBreakMarker : kSegmentPrinted);
                    start = i + 1;
                }
                out.Put(std::string_view(decoded + start, n - start));
                out.Put("\r\n");
            });
    });
}

int SCALELINK_CALL StrToBinAdv(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kAdvSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            StoreU16(r, static_cast<uint32_t>(f.NextInteger()));
            AnsiToWideWithBreaks(r + 4, kAdvTextUnits, f.Next());
        });
    });
}

// Bytes 0-3 print together as one signed number. The text must fit with two
// spare bytes, one more than the other converters ask for.
int SCALELINK_CALL BinToStrAdv(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kAdvSize>(
            bin, binLen, text, textLen, delimiter,
            [](const unsigned char* r, TextOut& out, std::string_view d) {
                out.PutSigned(LoadI32(r));
                out.Put(d);
                out.PutWideWithBreaks(r + 4, kAdvTextUnits, 120);
                out.Put("\r\n");
            },
            2);
    });
}

// The run message has no number and no line-break conversion: field 0 is not
// read and line feeds stay line feeds.
int SCALELINK_CALL StrToBinMsg(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                               const char* delimiter)
{
    return Guarded(-1, [&] {
        return StrToBinInOrder<kMsgSize>(text, textLen, bin, binLen, delimiter, [](auto& f, unsigned char* r) {
            f.Next();  // the message number is not stored
            AnsiToWide(r, kMsgTextUnits, f.Next());
        });
    });
}

int SCALELINK_CALL BinToStrMsg(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int)
{
    return Guarded(-1, [&] {
        return BinToStrFrame<kMsgSize>(bin, binLen, text, textLen, delimiter,
                                       [](const unsigned char* r, TextOut& out, std::string_view d) {
                                           out.Put('1');
                                           out.Put(d);
                                           out.PutWide(r, kMsgTextUnits, 200);
                                           out.Put("\r\n");
                                       });
    });
}
