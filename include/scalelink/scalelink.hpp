/**
 * \file scalelink.hpp
 * \brief A header-only C++20 wrapper over the C interface of scalelink.h.
 *
 * A Scale owns one line (move-only, killed by its destructor); every failure
 * throws a scalelink::Error carrying the library's result code.
 *
 * \code
 * scalelink::Scale scale("127.0.0.1", 5555);
 * scale.Probe();
 * scale.Push("PLU", lines);
 * for (const std::string& line : scale.Pull("PLU", 1, 100)) ...
 * \endcode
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

/** \brief The C++ wrapper of scalelink. */
namespace scalelink {

/* ---- Errors ---------------------------------------------------------------- */

/** A failed call: Code() is the library's result (-1, -2, -100, or 0 where 0 is
 * the call's failure result), Function() the export that gave it. */
class Error : public std::runtime_error {
public:
    /** An error.
     * \param message what failed
     * \param code the library's result
     * \param function the export that gave it, or null */
    Error(const std::string& message, int code, const char* function)
        : std::runtime_error(message), code_(code), function_(function != nullptr ? function : "")
    {
    }
    /** \return the library's result code */
    int Code() const noexcept { return code_; }
    /** \return the export that gave the result (empty when the wrapper refused
     * the input itself) */
    const std::string& Function() const noexcept { return function_; }

private:
    int code_;
    std::string function_;
};

/** No reply within the time-out, or the connection was lost (-100). */
class NoReplyError : public Error {
public:
    using Error::Error;
};
/** The scale answered with its error marker (-2). */
class ScaleRefusedError : public Error {
public:
    using Error::Error;
};
/** Input refused before anything was sent: an unknown type or command, a
 * record the converter does not take, a range that is not one. */
class BadInputError : public Error {
public:
    using Error::Error;
};
/** The line could not be opened. */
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

/** The converter pair of a record type and the width of the key the scale
 * finds its records by (bytes at offset 0 of a record; 0: one record only). */
struct Converter {
    int typeCode;  /**< the record type code */
    /** The type's StrToBin export. */
    int (SCALELINK_CALL *toRecord)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
    /** The type's BinToStr export. */
    int (SCALELINK_CALL *toText)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);
    int keyWidth;  /**< bytes of the key at offset 0 of a record */
};

/** The converter pairs of the master-data, memory and report types, from
 * the generated list of the record types. */
inline constexpr Converter kConverters[] = {
/// \cond
#define SCALELINK_TYPE(Name, code, kind, keyWidth, name) {code, StrToBin##Name, BinToStr##Name, keyWidth},
#define SCALELINK_STUB(Name, code, name)
#include "scalelink_types.inc"
/// \endcond
};

/** \brief Operation names of the command vocabulary. */
namespace operation {
inline constexpr std::string_view kWrite = "WRITE";            /**< write records */
inline constexpr std::string_view kDelete = "DELETE";          /**< delete from a key on */
inline constexpr std::string_view kRead = "READ";              /**< read one key */
inline constexpr std::string_view kReadGe = "READ GE";         /**< read a key range */
inline constexpr std::string_view kDeleteAll = "DELETE ALL";   /**< empty a type's table */
}  // namespace operation

/** The command header of a type and an operation, as StrToBinCmd builds it.
 * \param type the type name as the command vocabulary spells it ("PLU",
 * "Extra Text", "Day-Time Report"), any letter case
 * \param operationName an operation name (see scalelink::operation)
 * \return the header
 * \throws BadInputError for an unknown name */
inline CMDHEADER Command(std::string_view type, std::string_view operationName)
{
    const std::string text = std::string(type) + "," + std::string(operationName);
    CMDHEADER header{};
    if (StrToBinCmd(text.c_str(), detail::Size(text.size()), &header, sizeof header, ",") != 8)
        throw BadInputError("unknown command \"" + text + "\"", SCALELINK_FAILED, "StrToBinCmd");
    return header;
}

/** The converter pair of a type code.
 * \param typeCode the record type code
 * \return its entry of kConverters
 * \throws BadInputError when the type has no converters */
inline const Converter& FindConverter(int typeCode)
{
    for (const Converter& c : kConverters)
        if (c.typeCode == typeCode) return c;
    throw BadInputError("no converters for type code " + std::to_string(typeCode), SCALELINK_FAILED, "");
}

/** The converter pair of a type by name.
 * \param type the type name as the command vocabulary spells it
 * \return its entry of kConverters
 * \throws BadInputError for an unknown name */
inline const Converter& FindConverter(std::string_view type)
{
    return FindConverter(Command(type, operation::kWrite).wType);
}

/** CRC-16/XMODEM, the packets' checksum.
 * \param data the bytes
 * \return the CRC ("123456789" gives 0x31C3) */
inline uint16_t Crc16(std::span<const unsigned char> data)
{
    return CalcCRC16(data.data(), detail::Size(data.size()));
}

/** The binary record of one text line of a type, offline.
 * \param type the type's converters
 * \param line the text line, fields joined by delimiter
 * \param delimiter the field delimiter
 * \return the record, as long as the type's record size
 * \throws BadInputError when the converter refuses */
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
/** \copydoc ToRecord(const Converter&, std::string_view, std::string_view)
 * The type is named as the command vocabulary spells it. */
inline std::vector<unsigned char> ToRecord(std::string_view type, std::string_view line,
                                           std::string_view delimiter = ",")
{
    return ToRecord(FindConverter(type), line, delimiter);
}

/** The text line of one binary record of a type, offline.
 * \param type the type's converters
 * \param record the record (a report reply must hold its whole reply size)
 * \param delimiter the field delimiter
 * \param flag for report replies, the line whose report prefix heads the lines
 * \return the line with its line end (report replies: any number of lines)
 * \throws BadInputError when the converter refuses */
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
/** \copydoc ToLine(const Converter&, std::span<const unsigned char>, std::string_view, int)
 * The type is named as the command vocabulary spells it. */
inline std::string ToLine(std::string_view type, std::span<const unsigned char> record,
                          std::string_view delimiter = ",", int flag = 0)
{
    return ToLine(FindConverter(type), record, delimiter, flag);
}

/* ---- A line to one scale --------------------------------------------------- */

/** A line to one scale, owned by this object: opened by the constructor,
 * probed on first use, killed by the destructor. Commands on one Scale must
 * not overlap; Stop may be called from any thread. */
class Scale {
public:
    /** Called after each exchange of a ranged command with the count so far. */
    using ProgressHandler = std::function<void(int exchanges)>;

    /** Opens the line.
     * \param address the scale's IPv4 address
     * \param port its TCP port
     * \throws ConnectionError with the library's connection message */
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
    /** Takes over other's line; other is left without one. */
    Scale(Scale&&) noexcept = default;
    /** Kills this line, then takes over other's.
     * \param other the Scale to take the line of
     * \return this Scale */
    Scale& operator=(Scale&& other) noexcept
    {
        if (this != &other) {
            Close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Scale(const Scale&) = delete;             /**< a line has one owner */
    Scale& operator=(const Scale&) = delete;  /**< a line has one owner */
    /** Kills the line. */
    ~Scale() { Close(); }

    /** \return the line handle; 0 after a move */
    int Handle() const noexcept { return state_ ? state_->handle : 0; }
    /** \return the reply status byte of the last Probe (-1 before one) */
    int ProbeStatus() const noexcept { return state_ ? state_->probeStatus : -1; }
    /** \return the scale type of the last Probe (-1 before one) */
    int ScaleType() const noexcept { return state_ ? state_->scaleType : -1; }

    /** Sets the handler called after each exchange of a ranged command.
     * It may call Stop; what it throws ends the command and is rethrown.
     * \param handler the handler, or null for none */
    void OnProgress(ProgressHandler handler) { Live().progress = std::move(handler); }

    /** Asks the scale for its type; also fills the library's record type table,
     * which every command needs (commands probe on first use).
     * \return the scale type (0 for a scale whose status byte is not 102)
     * \throws NoReplyError when the scale does not answer */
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

    /** Writes text lines of a master-data type, as many per exchange as one
     * request holds; every line is converted before anything is sent.
     * \param type the type name ("PLU", "Tare", ...)
     * \param lines the records, one text line each
     * \param delimiter the field delimiter of the lines
     * \return the number of records written
     * \throws BadInputError for an unknown type; ScaleRefusedError,
     * NoReplyError or Error when an exchange fails (the records before it
     * were written) */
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

    /** Reads the records with keys first to last.
     * \param type the type name
     * \param first the lowest key
     * \param last the highest key, within the type's key width
     * \param delimiter the field delimiter of the lines
     * \return the records as text lines without line ends, in key order
     * \throws BadInputError for a range beyond the key width; NoReplyError
     * (also after Stop) or Error when an exchange fails */
    std::vector<std::string> Pull(std::string_view type, uint32_t first, uint32_t last,
                                  std::string_view delimiter = ",")
    {
        std::vector<std::string> lines;
        ReadRange(type, first, last, delimiter, [&](std::string_view text) { detail::AppendLines(text, lines); });
        return lines;
    }

    /** Deletes exactly the records with keys first to last. A scale's ranged
     * delete takes the next record after a missing key even past the range,
     * so each key is deleted by itself.
     * \param type the type name
     * \param first the lowest key
     * \param last the highest key
     * \return how many records were deleted
     * \throws as Pull, and Error when the scale removes another record */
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

    /** Empties the type's table on the scale.
     * \param type the type name
     * \throws BadInputError for an unknown type; an Error subclass when the
     * exchange fails */
    void DeleteAll(std::string_view type)
    {
        const CMDHEADER command = Command(type, operation::kDeleteAll);
        const int result = RunText(command, std::string(type) + ",DELETE ALL,0,0,0,0", ",", "\n");
        if (result < 0) detail::Throw(result, "ProcStrStream", "deleting every " + std::string(type) + " record");
    }

    /** Reads a sales report over record numbers first to last. A report index
     * that ends on the scale's error reply ends normally.
     * \param name the report name ("Day-Time Report"), any letter case
     * \param first the lowest record number
     * \param last the highest record number; each one costs an exchange per
     * report index
     * \param selector the report selector
     * \param delimiter the field delimiter of the lines
     * \return the report lines without line ends, each headed by the report
     * prefix "1<d>selector<d>index"
     * \throws BadInputError for an unknown name; NoReplyError or Error when
     * an exchange fails */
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

    /** Runs a text batch file (LoadTxtFile) with the scale type of the probe.
     * \param path the file
     * \param fileMode 0 PLU lines, 1 first line ignored, 3 "D:A" first, 4
     * section header first
     * \param delivered receives the record lines a reading section delivers;
     * may be null
     * \return LoadTxtFile's result: 0 after a WRITE load, -2 when a reading
     * section ran to the end of the scale's records
     * \throws an Error subclass for other negative results */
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

    /** Sends a binary packet file, one exchange per packet (LoadBinFile).
     * The library does not report refused packets of such a file.
     * \param path the file
     * \throws Error when the file cannot be read */
    void LoadPackets(const std::string& path)
    {
        const int line = Ready();
        const int result = Call([&] { return LoadBinFile(path.c_str(), line, 6, 0); });
        if (result < 0) detail::Throw(result, "LoadBinFile", "loading " + path);
    }

    /** One request-reply exchange of binary records (ProcBinStream).
     * \param command the type and operation
     * \param records the records, one after another
     * \param count the number of records
     * \param delimiter the field delimiter of the reply text
     * \return the reply text (empty for an acknowledged write); the reply's
     * binary records are in Reply()
     * \throws an Error subclass when the exchange fails */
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
    /** \return the reply buffer: the binary records of the latest reply first */
    std::span<const unsigned char> Reply() const { return state_->binOut; }

    /** Stops a running ranged command on this line; safe from another thread
     * or a progress handler. The command then throws NoReplyError; the next
     * one runs again. */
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
