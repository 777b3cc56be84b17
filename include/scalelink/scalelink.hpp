/*
 * scalelink.hpp: a header-only C++20 wrapper over the C interface of
 * scalelink.h. A Scale owns one line (move-only, killed by its destructor);
 * every failure throws a scalelink::Error carrying the library's result code.
 *
 *     scalelink::Scale scale("127.0.0.1", 5555);
 *     scale.Probe();
 *     scale.Push("PLU", lines);
 *     for (const std::string& line : scale.Pull("PLU", 1, 100)) ...
 *
 * Texts are byte strings in the library's code page, as in the C interface.
 */
#ifndef SCALELINK_SCALELINK_HPP
#define SCALELINK_SCALELINK_HPP

#include <scalelink/scalelink.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scalelink {

/* ---- Errors ---------------------------------------------------------------- */

/* A failed call: Code() is the library's result (-1, -2, -100, or 0 where 0 is
 * the call's failure result), Function() the export that gave it. */
class Error : public std::runtime_error {
public:
    Error(const std::string& message, int code, const char* function)
        : std::runtime_error(message), code_(code), function_(function != nullptr ? function : "")
    {
    }
    int Code() const noexcept { return code_; }
    const std::string& Function() const noexcept { return function_; }

private:
    int code_;
    std::string function_;
};

/* No reply within the time-out, or the connection was lost (-100). */
class NoReplyError : public Error {
public:
    using Error::Error;
};
/* The scale answered with its error marker (-2). */
class ScaleRefusedError : public Error {
public:
    using Error::Error;
};
/* Input refused before anything was sent: an unknown type or command, a
 * record the converter does not take, a range that is not one. */
class BadInputError : public Error {
public:
    using Error::Error;
};
/* The line could not be opened. */
class ConnectionError : public Error {
public:
    using Error::Error;
};

namespace detail {

[[noreturn]] inline void Throw(int code, const char* function, const std::string& what)
{
    const std::string where = what + " (" + function + ")";
    if (code == SCALELINK_NO_REPLY) throw NoReplyError(where + ": no reply from the scale", code, function);
    if (code == SCALELINK_SCALE_ERROR) throw ScaleRefusedError(where + ": the scale answered with an error", code, function);
    throw Error(where + ": failed with result " + std::to_string(code), code, function);
}

inline uint32_t Size(size_t n)
{
    if (n > 0x7FFFFFFF) throw BadInputError("more than 2 GiB in one call", SCALELINK_FAILED, "");
    return static_cast<uint32_t>(n);
}

// Non-empty lines of a text without their "\r\n" or "\n" ends.
inline void AppendLines(std::string_view text, std::vector<std::string>& out)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Keys are read by the library as signed 32-bit numbers.
inline std::string KeyText(uint32_t key) { return std::to_string(static_cast<int32_t>(key)); }

}  // namespace detail

/* ---- Record types ---------------------------------------------------------- */

/* The converter pair of a record type and the width of the key the scale
 * finds its records by (bytes at offset 0 of a record; 0: one record only). */
struct Converter {
    int typeCode;
    int (SCALELINK_CALL *toRecord)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
    int (SCALELINK_CALL *toText)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);
    int keyWidth;
};

inline constexpr Converter kConverters[] = {
    {207, StrToBinPlu, BinToStrPlu, 4},
    {209, StrToBinExt, BinToStrExt, 4},
    {220, StrToBinAdv, BinToStrAdv, 2},
    {216, StrToBinPsk, BinToStrPsk, 1},
    {219, StrToBinDte, BinToStrDte, 2},
    {214, StrToBinEan, BinToStrEan, 1},
    {213, StrToBinMsg, BinToStrMsg, 0},
    {215, StrToBinTare, BinToStrTare, 2},
    {243, StrToBinGnl, BinToStrGnl, 1},
    {210, StrToBinGroup, BinToStrGroup, 1},
    {208, StrToBinLblFmt, BinToStrLblFmt, 1},
    {204, StrToBinVendor, BinToStrVendor, 1},
    {218, StrToBinVat, BinToStrVat, 1},
    {221, StrToBinDiscount, BinToStrDiscount, 1},
    {212, StrToBinStore, BinToStrStore, 1},
    {233, StrToBinKeyConfig, BinToStrKeyConfig, 1},
    {211, StrToBinHeadFoot, BinToStrHeadFoot, 1},
    {802, StrToBinBRAM, BinToStrBRAM, 4},
    {224, StrToBinSpecOff, BinToStrSpecOff, 2},
    {282, StrToBinPluSale_Report282, BinToStrPluSale_Report282, 0},
    {283, StrToBinPluTotal_Report283, BinToStrPluTotal_Report283, 0},
    {284, StrToBinDiscount_Report284, BinToStrDiscount_Report284, 0},
    {285, StrToBinDepartment_Report285, BinToStrDepartment_Report285, 0},
    {286, StrToBinDepart_Time_Report286, BinToStrDepart_Time_Report286, 0},
    {287, StrToBinTime_Report287, BinToStrTime_Report287, 0},
    {288, StrToBinCheckOut_Report288, BinToStrCheckOut_Report288, 0},
    {290, StrToBinCancel_Report290, BinToStrCancel_Report290, 0},
    {291, StrToBinVendor_Report291, BinToStrVendor_Report291, 0},
    {293, StrToBinDay_Time_Report293, BinToStrDay_Time_Report293, 0},
    {294, StrToBinMonth_Time_Report294, BinToStrMonth_Time_Report294, 0},
    {295, StrToBinYear_Time_Report295, BinToStrYear_Time_Report295, 0},
};

/* Operation names of the command vocabulary. */
namespace operation {
inline constexpr std::string_view kWrite = "WRITE";
inline constexpr std::string_view kDelete = "DELETE";
inline constexpr std::string_view kRead = "READ";
inline constexpr std::string_view kReadGe = "READ GE";
inline constexpr std::string_view kDeleteAll = "DELETE ALL";
}  // namespace operation

/* The command header of "TYPE NAME" and "OPERATION" (names in any letter
 * case, as StrToBinCmd reads them). Throws BadInputError for unknown names. */
inline CMDHEADER Command(std::string_view type, std::string_view operationName)
{
    const std::string text = std::string(type) + "," + std::string(operationName);
    CMDHEADER header{};
    if (StrToBinCmd(text.c_str(), detail::Size(text.size()), &header, sizeof header, ",") != 8)
        throw BadInputError("unknown command \"" + text + "\"", SCALELINK_FAILED, "StrToBinCmd");
    return header;
}

/* The converter pair of a type code; throws BadInputError when it has none. */
inline const Converter& FindConverter(int typeCode)
{
    for (const Converter& c : kConverters)
        if (c.typeCode == typeCode) return c;
    throw BadInputError("no converters for type code " + std::to_string(typeCode), SCALELINK_FAILED, "");
}

/* The converter pair of a type named as the command vocabulary names it. */
inline const Converter& FindConverter(std::string_view type)
{
    return FindConverter(Command(type, operation::kWrite).wType);
}

/* CRC-16/XMODEM of data. */
inline uint16_t Crc16(std::span<const unsigned char> data)
{
    return CalcCRC16(data.data(), detail::Size(data.size()));
}

/* The binary record of one text line of a type, offline. */
inline std::vector<unsigned char> ToRecord(const Converter& type, std::string_view line,
                                           std::string_view delimiter = ",")
{
    const std::string text(line), d(delimiter);
    std::vector<unsigned char> record(4096);
    const int n = type.toRecord(text.c_str(), detail::Size(text.size()), record.data(),
                                detail::Size(record.size()), d.c_str());
    if (n <= 0) throw BadInputError("the converter refused the line \"" + text + "\"", n, "StrToBin");
    record.resize(static_cast<size_t>(n));
    return record;
}
inline std::vector<unsigned char> ToRecord(std::string_view type, std::string_view line,
                                           std::string_view delimiter = ",")
{
    return ToRecord(FindConverter(type), line, delimiter);
}

/* The text line of one binary record of a type (with its line end), offline;
 * flag is the report prefix's line handle for report records. */
inline std::string ToLine(const Converter& type, std::span<const unsigned char> record,
                          std::string_view delimiter = ",", int flag = 0)
{
    const std::string d(delimiter);
    std::string text(1 << 16, '\0');
    const int n = type.toText(record.data(), detail::Size(record.size()), text.data(), detail::Size(text.size()),
                              d.c_str(), flag);
    if (n < 0) throw BadInputError("the converter refused a record of " + std::to_string(record.size()) + " bytes",
                                   n, "BinToStr");
    text.resize(static_cast<size_t>(n));
    return text;
}
inline std::string ToLine(std::string_view type, std::span<const unsigned char> record,
                          std::string_view delimiter = ",", int flag = 0)
{
    return ToLine(FindConverter(type), record, delimiter, flag);
}

/* ---- A line to one scale --------------------------------------------------- */

class Scale {
public:
    /* Called after each exchange of a ranged command with the count so far. */
    using ProgressHandler = std::function<void(int exchanges)>;

    /* Opens the line to address:port (IPv4). Throws ConnectionError with the
     * library's connection message. */
    Scale(std::string_view address, int port) : state_(std::make_unique<State>())
    {
        state_->handle = Registry::Add(state_.get());
        const std::string description = "n:" + std::string(address) + ":" + std::to_string(port);
        if (setup_line(description.c_str(), &Scale::OnProgress, &Scale::OnRecord, 0, state_->handle) == 0) {
            Registry::Remove(state_->handle);
            std::string why = state_->message;
            while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
            throw ConnectionError("cannot connect to " + std::string(address) + ":" + std::to_string(port) +
                                      (why.empty() ? std::string() : ": " + why),
                                  0, "setup_line");
        }
    }
    Scale(Scale&&) noexcept = default;
    Scale& operator=(Scale&& other) noexcept
    {
        if (this != &other) {
            Close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;
    ~Scale() { Close(); }

    /* The line handle; 0 after a move. */
    int Handle() const noexcept { return state_ ? state_->handle : 0; }
    /* Reply status byte and scale type of the last Probe (-1 before one). */
    int ProbeStatus() const noexcept { return state_ ? state_->probeStatus : -1; }
    int ScaleType() const noexcept { return state_ ? state_->scaleType : -1; }

    void OnProgress(ProgressHandler handler) { Live().progress = std::move(handler); }

    /* Asks the scale for its type and returns it; also fills the library's
     * record type table, which every command needs (commands probe on first
     * use). Throws NoReplyError when the scale does not answer. */
    int Probe()
    {
        State& s = Live();
        const int status = Check_Scale_type(s.handle);
        if (status <= 0) throw NoReplyError("the scale did not answer the type probe", status, "Check_Scale_type");
        s.probeStatus = status;
        // The library keeps the scale type in the line but returns only the
        // status byte: ask once more as it asks.
        s.scaleType = status == kUsualProbeStatus ? AskScaleType(s.handle) : 0;
        return s.scaleType;
    }

    /* Writes text lines of a master-data type, as many per exchange as one
     * request holds; every line is converted before anything is sent.
     * Returns the number of records written. */
    size_t Push(std::string_view type, std::span<const std::string> lines, std::string_view delimiter = ",")
    {
        const CMDHEADER command = Command(type, operation::kWrite);
        const Converter& converter = FindConverter(command.wType);
        std::vector<unsigned char> records;
        size_t recordSize = 0;
        for (const std::string& line : lines) {
            const std::vector<unsigned char> r = ToRecord(converter, line, delimiter);
            recordSize = r.size();
            records.insert(records.end(), r.begin(), r.end());
        }
        const int line = Ready();
        const size_t perRequest = recordSize ? std::max<size_t>(1, kRequestBytes / (recordSize + kPacketOverhead)) : 1;
        for (size_t first = 0; first < lines.size(); first += perRequest) {
            const size_t count = std::min(perRequest, lines.size() - first);
            const int result = Call([&] {
                return ProcBinStream(&command, records.data() + first * recordSize,
                                     static_cast<int>(count * recordSize), static_cast<int>(count),
                                     state_->binOut.data(), static_cast<int>(state_->binOut.size()),
                                     state_->textOut.data(), static_cast<int>(state_->textOut.size()), line, ",");
            });
            if (result < 0)
                detail::Throw(result, "ProcBinStream", "writing records " + std::to_string(first + 1) + " to " +
                                                           std::to_string(first + count));
        }
        return lines.size();
    }

    /* The records with keys first to last as text lines without line ends.
     * Keys above the type's key width are refused. */
    std::vector<std::string> Pull(std::string_view type, uint32_t first, uint32_t last,
                                  std::string_view delimiter = ",")
    {
        std::vector<std::string> lines;
        ReadRange(type, first, last, delimiter, [&](std::string_view text) { detail::AppendLines(text, lines); });
        return lines;
    }

    /* Deletes exactly the records with keys first to last and returns how many
     * there were. A scale's ranged delete takes the next record after a
     * missing key even past the range, so each key is deleted by itself. */
    size_t Delete(std::string_view type, uint32_t first, uint32_t last)
    {
        const CMDHEADER command = Command(type, operation::kDelete);
        const Converter& converter = FindConverter(command.wType);
        std::vector<uint32_t> keys;
        ReadRange(type, first, last, ",", [&](std::string_view) { keys.push_back(Key(converter)); });
        if (converter.keyWidth == 0) keys.assign(1, 0);
        for (uint32_t key : keys) {
            bool removed = false;
            state_->record = [&](std::string_view) { removed = Key(converter) == key; };
            const std::string text = detail::KeyText(key) + "," + detail::KeyText(key);
            const int result = RunText(command, text, ",", "\n");
            if (result < 0) detail::Throw(result, "ProcStrStream", "deleting key " + std::to_string(key));
            if (!removed && converter.keyWidth > 0)
                throw Error("deleting key " + std::to_string(key) + ": the scale removed another record", result,
                            "ProcStrStream");
        }
        return keys.size();
    }

    /* Empties the type's table on the scale. */
    void DeleteAll(std::string_view type)
    {
        const CMDHEADER command = Command(type, operation::kDeleteAll);
        const int result = RunText(command, std::string(type) + ",DELETE ALL,0,0,0,0", ",", "\n");
        if (result < 0) detail::Throw(result, "ProcStrStream", "deleting every " + std::string(type) + " record");
    }

    /* A sales report over record numbers first to last as text lines (the
     * report prefix "1,selector,index" first). A report index that ends on the
     * scale's error reply ends normally. */
    std::vector<std::string> Report(std::string_view name, int first = 1, int last = 100, int selector = 0,
                                    std::string_view delimiter = ",")
    {
        if (first < 0 || last < first) throw BadInputError("not a range of record numbers", SCALELINK_FAILED, "");
        const CMDHEADER command = Command(name, operation::kReadGe);
        const int line = Ready();
        const std::string d(delimiter), reportName(name);
        const std::string parameters = std::to_string(first) + d + std::to_string(last) + d + "0" + d +
                                       std::to_string(selector);
        std::vector<std::string> lines;
        state_->record = [&](std::string_view text) { detail::AppendLines(text, lines); };
        const int result = Call([&] {
            return ProcStrStream_Report(&command, reportName.c_str(), parameters.c_str(),
                                        static_cast<int>(parameters.size()), state_->binOut.data(),
                                        static_cast<int>(state_->binOut.size()), state_->textOut.data(),
                                        static_cast<int>(state_->textOut.size()), line, 0, "\n", d.c_str());
        });
        if (result < 0 && result != SCALELINK_SCALE_ERROR)
            detail::Throw(result, "ProcStrStream_Report", "reading the " + reportName);
        return lines;
    }

    /* Runs a text batch file in a file mode (0 PLU lines, 1 first line
     * ignored, 3 "D:A" first, 4 section header first) and returns the record
     * lines that a reading section delivers. Returns LoadTxtFile's result,
     * which is -2 when a reading section ran to the end of the scale's records;
     * throws on other negative results. */
    int Load(const std::string& path, int fileMode, std::vector<std::string>* delivered = nullptr)
    {
        const int line = Ready();
        state_->record = [&](std::string_view text) {
            if (delivered != nullptr && !text.empty() && text.front() != '[') detail::AppendLines(text, *delivered);
        };
        const int result = Call([&] { return LoadTxtFile(path.c_str(), line, state_->scaleType, fileMode); });
        if (result < 0 && result != SCALELINK_SCALE_ERROR) detail::Throw(result, "LoadTxtFile", "loading " + path);
        return result;
    }

    /* Sends a binary packet file, one exchange per packet. */
    void LoadPackets(const std::string& path)
    {
        const int line = Ready();
        const int result = Call([&] { return LoadBinFile(path.c_str(), line, 6, 0); });
        if (result < 0) detail::Throw(result, "LoadBinFile", "loading " + path);
    }

    /* One request-reply exchange of binary records (ProcBinStream). Returns
     * the reply text (empty for an acknowledged write); the reply's binary
     * records are in Reply(). */
    std::string Exchange(const CMDHEADER& command, std::span<const unsigned char> records, int count,
                         std::string_view delimiter = ",")
    {
        const int line = Ready();
        const std::string d(delimiter);
        const int result = Call([&] {
            return ProcBinStream(&command, records.data(), static_cast<int>(detail::Size(records.size())), count,
                                 state_->binOut.data(), static_cast<int>(state_->binOut.size()),
                                 state_->textOut.data(), static_cast<int>(state_->textOut.size()), line, d.c_str());
        });
        if (result < 0) detail::Throw(result, "ProcBinStream", "exchanging " + std::to_string(count) + " records");
        return std::string(state_->textOut.data(), static_cast<size_t>(result));
    }
    std::span<const unsigned char> Reply() const { return state_->binOut; }

    /* Stops a running ranged command on this line; safe from another thread
     * or a progress handler. The command then throws NoReplyError. */
    void Stop() noexcept
    {
        if (state_) Set_Active(state_->handle, false);
    }

private:
    static constexpr size_t kRequestBytes = 4096;
    static constexpr size_t kPacketOverhead = 17;  // packet header and CRC
    static constexpr int kUsualProbeStatus = 102;

    struct State {
        int handle = 0;
        int probeStatus = -1;
        int scaleType = -1;
        std::string message;  // connection messages of the library
        ProgressHandler progress;
        std::function<void(std::string_view)> record;
        std::exception_ptr failure;  // thrown by a handler, rethrown after the call
        std::vector<unsigned char> binOut = std::vector<unsigned char>(16384);
        std::vector<char> textOut = std::vector<char>(1 << 16);
    };

    // The callbacks name their line by handle only: handles are chosen here
    // and mapped to their state.
    struct Registry {
        static std::mutex& Mutex()
        {
            static std::mutex m;
            return m;
        }
        static std::map<int, State*>& Lines()
        {
            static std::map<int, State*> lines;
            return lines;
        }
        static int Add(State* s)
        {
            static int next = 0x5C000000;
            std::lock_guard<std::mutex> lock(Mutex());
            while (Lines().count(next) != 0 || next == 0) ++next;
            Lines()[next] = s;
            return next++;
        }
        static void Remove(int handle)
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Lines().erase(handle);
        }
        static State* Find(int handle)
        {
            std::lock_guard<std::mutex> lock(Mutex());
            const auto it = Lines().find(handle);
            return it != Lines().end() ? it->second : nullptr;
        }
    };

    static void SCALELINK_CDECL OnProgress(int line, const char* text, int value)
    {
        State* s = Registry::Find(line);
        if (s == nullptr) return;
        if (value == 0) {
            s->message += text != nullptr ? text : "";
            return;
        }
        if (!s->progress || s->failure) return;
        try {
            s->progress(text != nullptr ? std::atoi(text) : 0);
        } catch (...) {
            s->failure = std::current_exception();
            Set_Active(line, false);
        }
    }

    static void SCALELINK_CDECL OnRecord(int line, const char* text, int value)
    {
        State* s = Registry::Find(line);
        if (s == nullptr || !s->record || s->failure || value <= 0 || text == nullptr) return;
        try {
            s->record(std::string_view(text));
        } catch (...) {
            s->failure = std::current_exception();
            Set_Active(line, false);
        }
    }

    State& Live() const
    {
        if (!state_) throw Error("the scale was moved from", SCALELINK_FAILED, "");
        return *state_;
    }

    int Ready()
    {
        if (Live().probeStatus < 0) Probe();
        return state_->handle;
    }

    // Runs one library call with the record handler set; rethrows what a
    // handler threw and sets the line active again after a Stop.
    template <class F>
    int Call(F&& call)
    {
        State& s = Live();
        s.failure = nullptr;
        int result = 0;
        try {
            result = call();
        } catch (...) {
            s.record = nullptr;
            throw;
        }
        s.record = nullptr;
        Set_Active(s.handle, true);
        if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
        return result;
    }

    int RunText(const CMDHEADER& command, const std::string& text, const std::string& delimiter,
                const char* separator)
    {
        const int line = Ready();
        return Call([&] {
            return ProcStrStream(&command, text.c_str(), static_cast<int>(text.size()), state_->binOut.data(),
                                 static_cast<int>(state_->binOut.size()), state_->textOut.data(),
                                 static_cast<int>(state_->textOut.size()), line, 0, separator, delimiter.c_str());
        });
    }

    void ReadRange(std::string_view type, uint32_t first, uint32_t last, std::string_view delimiter,
                   std::function<void(std::string_view)> sink)
    {
        const CMDHEADER command = Command(type, operation::kReadGe);
        const Converter& converter = FindConverter(command.wType);
        const uint32_t largest = converter.keyWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * converter.keyWidth)) - 1;
        if (first > last || last > largest)
            throw BadInputError("keys of this type run from 0 to " + std::to_string(largest), SCALELINK_FAILED, "");
        state_->record = std::move(sink);
        const std::string d(delimiter);
        const int result = RunText(command, detail::KeyText(first) + d + detail::KeyText(last), d, "\n");
        // The scale's "nothing at or after this key" ends a range.
        if (result < 0 && result != SCALELINK_SCALE_ERROR) detail::Throw(result, "ProcStrStream", "reading records");
    }

    // The key of the record in the reply buffer.
    uint32_t Key(const Converter& converter) const
    {
        uint32_t key = 0;
        for (int i = 0; i < converter.keyWidth; ++i) key |= static_cast<uint32_t>(state_->binOut[i]) << (8 * i);
        return key;
    }

    static int AskScaleType(int line)
    {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
#if defined(_WIN32)
        localtime_s(&t, &now);
#else
        localtime_r(&now, &t);
#endif
        // Probe packet: start byte, wLength 14, wCount 1, wSize 6, byLead 0,
        // wType 238, wCtrl 255, wParam 1, byParam 1, date and time, CRC.
        unsigned char packet[23] = {2, 14, 0, 1, 0, 6, 0, 0, 238, 0, 255, 0, 1, 0, 1,
                                    static_cast<unsigned char>(t.tm_mday), static_cast<unsigned char>(t.tm_mon + 1),
                                    static_cast<unsigned char>(t.tm_year - 100), static_cast<unsigned char>(t.tm_hour),
                                    static_cast<unsigned char>(t.tm_min), static_cast<unsigned char>(t.tm_sec)};
        const uint16_t crc = CalcCRC16(packet + 1, 20);
        packet[21] = static_cast<unsigned char>(crc >> 8);
        packet[22] = static_cast<unsigned char>(crc & 0xFF);
        if (send_data(line, packet, sizeof packet) != static_cast<int>(sizeof packet))
            throw Error("the scale type probe was not sent", 0, "send_data");
        // The reply: a status byte, then a packet of wLength + 9 bytes.
        std::vector<unsigned char> reply;
        unsigned char buffer[256];
        while (reply.size() < 4 || reply.size() < 10u + (reply[2] | reply[3] << 8)) {
            const int n = recv_data(line, buffer, sizeof buffer);
            if (n <= 0) throw NoReplyError("no reply to the scale type probe", SCALELINK_NO_REPLY, "recv_data");
            reply.insert(reply.end(), buffer, buffer + n);
            if (reply.size() > kRequestBytes) break;
        }
        if (reply[0] != kUsualProbeStatus || reply.size() < 13) return 0;
        return ((reply[11] | reply[12] << 8) & 0xFF0) >> 4;
    }

    void Close() noexcept
    {
        if (!state_) return;
        kill_line(state_->handle);
        Registry::Remove(state_->handle);
        state_.reset();
    }

    std::unique_ptr<State> state_;
};

}  // namespace scalelink

#endif /* SCALELINK_SCALELINK_HPP */
