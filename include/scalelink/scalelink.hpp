/**
 * \file scalelink.hpp
 * \brief A header-only C++20 wrapper over the client interface of
 * scalelink.h (the scalelink_* functions).
 *
 * A scalelink::Session owns one session of the library (move-only, freed by
 * its destructor); a scalelink::Scale is a session opened and probed by its
 * constructor. Every failure throws a scalelink::Error subclass carrying the
 * library's result code and its message. The record types and their fields
 * come from the library's catalogue (scalelink::Types()); the library checks
 * every line before anything of it is sent and converts between lines and
 * records: the wrapper adds no rules of its own.
 *
 * \code
 * scalelink::Scale scale("127.0.0.1", 5555);
 * scale.Push("PLU", lines);                       // nothing sent if a line is bad
 * for (const std::string& line : scale.Pull("PLU", 1, 100)) ...
 * \endcode
 *
 * Texts are UTF-8. Nothing is written to standard output: the packet trace
 * goes only to a sink given with Session::SetTrace.
 */
#ifndef SCALELINK_SCALELINK_HPP
#define SCALELINK_SCALELINK_HPP

#include <scalelink/scalelink.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** \brief The C++ wrapper of scalelink. */
namespace scalelink {

/* ---- Errors ---------------------------------------------------------------- */

/** \brief A failed call: Code() is the library's result, what() its message. */
class Error : public std::runtime_error {
public:
    /** An error.
     * \param message what failed, as the library words it
     * \param code the library's result (SCALELINK_FAILED and the like)
     * \param function the function of the client interface that gave it, or
     * null */
    Error(const std::string& message, int code, const char* function)
        : std::runtime_error(message), code_(code), function_(function != nullptr ? function : "")
    {
    }
    /** \return the library's result code */
    int Code() const noexcept { return code_; }
    /** \return the function of the client interface that failed ("scalelink_push") */
    const std::string& Function() const noexcept { return function_; }

private:
    int code_;
    std::string function_;
};

/** \brief No reply within the receive time-out, or the connection was lost
 * (SCALELINK_NO_REPLY). */
class NoReplyError : public Error {
public:
    using Error::Error;
};
/** \brief The scale answered with its error marker (SCALELINK_SCALE_ERROR). */
class ScaleRefusedError : public Error {
public:
    using Error::Error;
};
/** \brief Input refused before anything was sent (SCALELINK_BAD_INPUT): a bad
 * line, an unknown type, a range that is not one, a session used after a
 * move. */
class BadInputError : public Error {
public:
    using Error::Error;
};
/** \brief The connection to the scale could not be made (SCALELINK_FAILED from
 * Session::Open). */
class ConnectionError : public Error {
public:
    using Error::Error;
};
/** \brief The call was cancelled (SCALELINK_CANCELLED): Session::Cancel, or a
 * handler that threw (the handler's exception is thrown instead). */
class CancelledError : public Error {
public:
    using Error::Error;
};

namespace detail {

[[noreturn]] inline void Throw(int code, const char* function, const char* libraryMessage)
{
    std::string message = libraryMessage != nullptr ? libraryMessage : "";
    if (message.empty()) message = scalelink_result_text(code);
    switch (code) {
    case SCALELINK_NO_REPLY: throw NoReplyError(message, code, function);
    case SCALELINK_SCALE_ERROR: throw ScaleRefusedError(message, code, function);
    case SCALELINK_BAD_INPUT: throw BadInputError(message, code, function);
    case SCALELINK_CANCELLED: throw CancelledError(message, code, function);
    default: break;
    }
    if (std::string_view(function) == "scalelink_open") throw ConnectionError(message, code, function);
    throw Error(message, code, function);
}

// Text for the library: never a null pointer, which it refuses.
inline const char* Data(std::string_view text) { return text.data() != nullptr ? text.data() : ""; }

// A conversion's result: its message is the thread's.
inline int Converted(int result, const char* function)
{
    if (result < 0) Throw(result, function, scalelink_message(nullptr));
    return result;
}

}  // namespace detail

/* ---- The catalogue --------------------------------------------------------- */

/** \brief What a record type holds. */
enum class TypeKind : int {
    Master = SCALELINK_KIND_MASTER,  /**< master data, written, read and deleted by key */
    Report = SCALELINK_KIND_REPORT,  /**< a sales report, read by record number */
    Memory = SCALELINK_KIND_MEMORY,  /**< the scale's memory blocks */
};

/** \brief What a field holds (scalelink_field::kind). */
enum class FieldKind : int {
    Integer = SCALELINK_FIELD_INTEGER,  /**< a whole number within Field::Min() and Field::Max() */
    Decimal = SCALELINK_FIELD_DECIMAL,  /**< a number of Field::Decimals() places, Field::Places() in text */
    Text = SCALELINK_FIELD_TEXT,        /**< a text of at most Field::MaxChars() characters */
    Flag = SCALELINK_FIELD_FLAG,        /**< 0 or Field::Max() */
    Code = SCALELINK_FIELD_CODE,        /**< digits kept as text, at most Field::MaxChars() */
    Date = SCALELINK_FIELD_DATE,        /**< a date as the type's line writes it */
    Time = SCALELINK_FIELD_TIME,        /**< a time of day as the type's line writes it */
    Other = SCALELINK_FIELD_OTHER,      /**< one of Field::Choices() */
};

/** \brief A field of a record type: a view of the library's static row. */
class Field {
public:
    /** \param row the library's row (static data of the library) */
    explicit Field(const scalelink_field& row) noexcept : row_(&row) {}
    /** \return the field's name ("unit_price") */
    std::string_view Name() const noexcept { return row_->name; }
    /** \return what it holds */
    FieldKind Kind() const noexcept { return static_cast<FieldKind>(row_->kind); }
    /** \return its column in the text form; -1 when the text form has none */
    int Column() const noexcept { return row_->column; }
    /** \return the smallest value, in units of 10^-Decimals() */
    int64_t Min() const noexcept { return row_->min; }
    /** \return the largest value, in units of 10^-Decimals() */
    int64_t Max() const noexcept { return row_->max; }
    /** \return the decimal places the record holds */
    int Decimals() const noexcept { return row_->decimals; }
    /** \return the decimal places the text form takes and gives (at most Decimals()) */
    int Places() const noexcept { return row_->places; }
    /** \return characters of a text, digits of a code; else 0 */
    int MaxChars() const noexcept { return row_->max_chars; }
    /** \return for report types, its column in the report line; -1: none */
    int Printed() const noexcept { return row_->printed; }
    /** \return the names a FieldKind::Other field takes; empty for the rest */
    std::vector<std::string_view> Choices() const
    {
        std::vector<std::string_view> names;
        std::string_view all = row_->choices != nullptr ? row_->choices : "";
        while (!all.empty()) {
            const size_t bar = all.find('|');
            names.push_back(all.substr(0, bar));
            if (bar == std::string_view::npos) break;
            all.remove_prefix(bar + 1);
        }
        return names;
    }
    /** \return the library's row */
    const scalelink_field& Row() const noexcept { return *row_; }

private:
    const scalelink_field* row_;
};

/** \brief A record type of the catalogue: a view of the library's static row. */
class Type {
public:
    /** \param row the library's row (static data of the library) */
    explicit Type(const scalelink_type& row) noexcept : row_(&row) {}
    /** \return the name as the library spells it ("PLU", "Preset Key") */
    std::string_view Name() const noexcept { return row_->name; }
    /** \return the record type code (207 for PLU) */
    int Code() const noexcept { return row_->code; }
    /** \return what the type holds */
    TypeKind Kind() const noexcept { return static_cast<TypeKind>(row_->kind); }
    /** \return the columns of the text form (master types) */
    int Columns() const noexcept { return row_->columns; }
    /** \return bytes of the key at the start of a record; 0: one record, no key */
    int KeyWidth() const noexcept { return row_->key_width; }
    /** \return the largest key the key width holds (0 without a key) */
    uint32_t LargestKey() const noexcept
    {
        const int width = row_->key_width;
        return width >= 4 ? 0xFFFFFFFFu : width <= 0 ? 0u : (1u << (8 * width)) - 1;
    }
    /** \return bytes of one record (report types: of the reply) */
    size_t RecordSize() const noexcept { return static_cast<size_t>(row_->record_size); }
    /** \return the records one push request carries */
    int RecordsPerRequest() const noexcept { return row_->records_per_request; }
    /** \return the number of fields */
    int FieldCount() const noexcept { return row_->field_count; }
    /** A field by index.
     * \param index 0 to FieldCount() - 1, in the order of the record
     * \return the field
     * \throws std::out_of_range for another index */
    Field FieldAt(int index) const
    {
        const scalelink_field* f = scalelink_field_at(row_->code, index);
        if (f == nullptr) throw std::out_of_range("no field " + std::to_string(index) + " in " + std::string(Name()));
        return Field(*f);
    }
    /** \return every field, in the order of the record */
    std::vector<Field> Fields() const
    {
        std::vector<Field> fields;
        for (int i = 0; i < row_->field_count; ++i) fields.push_back(FieldAt(i));
        return fields;
    }
    /** \return the library's row */
    const scalelink_type& Row() const noexcept { return *row_; }

private:
    const scalelink_type* row_;
};

/** Every record type of the catalogue.
 * \return the types in type code order */
inline std::vector<Type> Types()
{
    std::vector<Type> types;
    const int n = scalelink_type_count();
    for (int i = 0; i < n; ++i)
        if (const scalelink_type* t = scalelink_type_at(i)) types.emplace_back(*t);
    return types;
}

/** A record type by name or by decimal code.
 * \param name a type name (any letter case; "-", "_" and " " alike) or a
 * decimal type code ("207")
 * \return the type, or nothing when none is named */
inline std::optional<Type> FindType(std::string_view name)
{
    const std::string text(name);
    const scalelink_type* t = scalelink_type_find(text.c_str());
    if (t == nullptr) return std::nullopt;
    return Type(*t);
}

/** A record type by code.
 * \param code the record type code
 * \return the type, or nothing when the catalogue has none of that code */
inline std::optional<Type> FindType(int code)
{
    for (const Type& t : Types())
        if (t.Code() == code) return t;
    return std::nullopt;
}

/** \brief A record type as an argument: a Type, a type code, or a name
 * (converted implicitly). A name is looked up in the catalogue at once; a
 * code is handed to the library as it is. */
class TypeRef {
public:
    /** \param code a record type code; the library refuses one it does not know */
    TypeRef(int code) noexcept : code_(code) {}  // NOLINT(google-explicit-constructor)
    /** \param type a type of the catalogue */
    TypeRef(const Type& type) noexcept : code_(type.Code()) {}  // NOLINT(google-explicit-constructor)
    /** \param name a type name or decimal code, as FindType takes it
     * \throws BadInputError when the catalogue has no such type */
    TypeRef(std::string_view name) : code_(Lookup(name)) {}  // NOLINT(google-explicit-constructor)
    /** \param name a type name or decimal code, as FindType takes it
     * \throws BadInputError when the catalogue has no such type */
    TypeRef(const char* name) : code_(Lookup(name != nullptr ? name : "")) {}  // NOLINT(google-explicit-constructor)
    /** \param name a type name or decimal code, as FindType takes it
     * \throws BadInputError when the catalogue has no such type */
    TypeRef(const std::string& name) : code_(Lookup(name)) {}  // NOLINT(google-explicit-constructor)
    /** \return the type code */
    int Code() const noexcept { return code_; }

private:
    static int Lookup(std::string_view name)
    {
        const std::optional<Type> t = FindType(name);
        if (!t) throw BadInputError("unknown record type \"" + std::string(name) + "\"", SCALELINK_BAD_INPUT,
                                    "scalelink_type_find");
        return t->Code();
    }
    int code_;
};

/* ---- Checked conversions --------------------------------------------------- */

/** Checks one line of a master type as Session::Push checks it.
 * \param type the type
 * \param line the line, fields at delimiter, no line end
 * \param delimiter the field delimiter, not empty
 * \param lenient check only the key, not the fields
 * \throws BadInputError saying what is wrong ("field unit_price: \"abc\" is
 * not a number") */
inline void CheckLine(TypeRef type, std::string_view line, std::string_view delimiter = ",", bool lenient = false)
{
    const std::string d(delimiter);
    detail::Converted(scalelink_check_line(type.Code(), detail::Data(line), line.size(), d.c_str(),
                                           lenient ? SCALELINK_LENIENT : 0),
                      "scalelink_check_line");
}

/** The record of one line of a master type: checked, then converted.
 * \param type the type
 * \param line the line, fields at delimiter, no line end
 * \param delimiter the field delimiter, not empty
 * \return the record, of the type's record size
 * \throws BadInputError for a bad line or a type that is no master type */
inline std::vector<unsigned char> ToRecord(TypeRef type, std::string_view line, std::string_view delimiter = ",")
{
    const std::optional<Type> t = FindType(type.Code());
    // An unknown type is the library's to refuse: a buffer of one byte.
    std::vector<unsigned char> record(t && t->RecordSize() > 0 ? t->RecordSize() : 1);
    const std::string d(delimiter);
    const int n = detail::Converted(scalelink_line_to_record(type.Code(), detail::Data(line), line.size(), d.c_str(),
                                                             record.data(), record.size()),
                                    "scalelink_line_to_record");
    record.resize(static_cast<size_t>(n));
    return record;
}

/** The line of one record of a master type, in the form Session::Push takes.
 * \param type the type
 * \param record the record (at least the type's record size)
 * \param delimiter the field delimiter, not empty
 * \return the line, without a line end
 * \throws BadInputError for a short record, a text that holds the delimiter,
 * or a type that is no master type */
inline std::string ToLine(TypeRef type, std::span<const unsigned char> record, std::string_view delimiter = ",")
{
    // Far above the longest line of any record type.
    std::string line(std::size_t{1} << 17, '\0');
    const std::string d(delimiter);
    const int n = detail::Converted(scalelink_record_to_line(type.Code(), record.data(), record.size(), d.c_str(),
                                                             line.data(), line.size()),
                                    "scalelink_record_to_line");
    line.resize(static_cast<size_t>(n));
    return line;
}

/* ---- Sessions -------------------------------------------------------------- */

/** \brief The time-outs of a session, each 1 ms to 600000 ms. */
struct Timeouts {
    std::chrono::milliseconds receive{5000};  /**< wait for a reply */
    std::chrono::milliseconds send{5000};     /**< wait to send a request */
    std::chrono::milliseconds connect{5000};  /**< wait for the connection */
};

/** \brief What the scale type probe found. */
struct ProbeResult {
    int scaleType = 0;  /**< the scale type */
    int status = 0;     /**< the reply's status byte, 102 for the usual scale */
};

/** \brief One line of a sales report. */
struct ReportLine {
    std::string columns;   /**< the report's columns at "," */
    std::string part;      /**< the item, label, hour or slot the line shows; "" for one-line records */
    int64_t record = 0;    /**< the record number the scale gave */
    int lead = 1;          /**< the line's lead, 1 */
    int selector = 0;      /**< the selector the report was asked with */
    int reportIndex = 0;   /**< the report index the line comes from */
};

/** The largest record number of a report. */
inline constexpr uint32_t kLastReportRecord = 9999999;

/** \brief A session with one scale, owned by this object: move-only, freed
 * (its line closed) by the destructor.
 *
 * A new session is not connected: Open connects it and Probe, the scale type
 * probe, must come before the first command of a process (it fills the
 * library's record type table); Scale does both. A session serves one call
 * at a time; Cancel may be called from any thread. After a move every member
 * function but the destructor, the moves and Valid throws BadInputError.
 * Handlers run on the calling thread inside the call; what one throws
 * cancels the call and is thrown from it. */
class Session {
public:
    /** Progress of push, pull, delete and report: done so far and the total
     * when known (else 0). */
    using ProgressHandler = std::function<void(uint64_t done, uint64_t total)>;
    /** One packet trace line. */
    using TraceSink = std::function<void(std::string_view line)>;
    /** One pulled record: its line in the form Push takes, and its bytes. */
    using RecordHandler = std::function<void(std::string_view line, std::span<const unsigned char> record)>;
    /** One record line a batch file's reading or report section delivers. */
    using LineHandler = std::function<void(std::string_view line)>;
    /** One line of a sales report. */
    using ReportHandler = std::function<void(const ReportLine& line)>;

    /** A new session, not connected.
     * \throws std::bad_alloc when the library has no memory for one */
    Session() : state_(std::make_unique<State>())
    {
        state_->session = scalelink_session_new();
        if (state_->session == nullptr) throw std::bad_alloc();
    }
    /** Takes over other's session; other is left without one.
     * \param other the session to take */
    Session(Session&& other) noexcept = default;
    /** Frees this session, then takes over other's.
     * \param other the session to take
     * \return this session */
    Session& operator=(Session&& other) noexcept
    {
        if (this != &other) state_ = std::move(other.state_);
        return *this;
    }
    Session(const Session&) = delete;             /**< a session has one owner */
    Session& operator=(const Session&) = delete;  /**< a session has one owner */
    /** Closes the line and frees the session. */
    ~Session() = default;

    /** \return false after a move */
    bool Valid() const noexcept { return state_ != nullptr; }
    /** \return what the last failed call said ("" after a success) */
    std::string Message() const { return scalelink_message(Live().session); }

    /** Sets the time-outs of the open line and of every later Open.
     * \param timeouts the time-outs
     * \throws BadInputError for a value out of range */
    void SetTimeouts(const Timeouts& timeouts)
    {
        const auto ms = [](std::chrono::milliseconds t) {
            return t.count() < 0 || t.count() > 0x7FFFFFFF ? -1 : static_cast<int>(t.count());
        };
        State& s = Live();
        Check(scalelink_set_timeouts(s.session, ms(timeouts.receive), ms(timeouts.send), ms(timeouts.connect)),
              "scalelink_set_timeouts");
    }
    /** Sets where the packet trace of this session's calls goes; by default
     * it goes nowhere.
     * \param sink the sink, or null for none */
    void SetTrace(TraceSink sink)
    {
        State& s = Live();
        s.trace = std::move(sink);
        Check(s.trace ? scalelink_set_trace(s.session, &State::OnTrace, &s)
                      : scalelink_set_trace(s.session, nullptr, nullptr),
              "scalelink_set_trace");
    }
    /** Sets the progress handler of push, pull, delete and report.
     * \param handler the handler, or null for none */
    void OnProgress(ProgressHandler handler)
    {
        State& s = Live();
        s.progress = std::move(handler);
        Check(s.progress ? scalelink_set_progress(s.session, &State::OnProgressThunk, &s)
                         : scalelink_set_progress(s.session, nullptr, nullptr),
              "scalelink_set_progress");
    }

    /** Connects to a scale; a line open before is closed.
     * \param address the IPv4 address, dotted decimal
     * \param port the TCP port
     * \throws BadInputError for an address or port that is not one;
     * ConnectionError when the connection fails ("cannot connect to
     * 127.0.0.1:5555: Connection refused") */
    void Open(std::string_view address, int port)
    {
        const std::string a(address);
        State& s = Live();
        Run(scalelink_open(s.session, a.c_str(), port), "scalelink_open");
    }
    /** The scale type probe, every reply checked; the library's record type
     * table is then filled.
     * \return the scale type and the status byte of its reply
     * \throws Error when the peer does not answer as a scale; CancelledError */
    ProbeResult Probe()
    {
        State& s = Live();
        ProbeResult result;
        Run(scalelink_probe(s.session, &result.scaleType, &result.status), "scalelink_probe");
        s.probe = result;
        return result;
    }
    /** \return the scale type of the last Probe; -1 before one */
    int ScaleType() const { return Live().probe ? Live().probe->scaleType : -1; }
    /** \return the reply status byte of the last Probe; -1 before one */
    int ProbeStatus() const { return Live().probe ? Live().probe->status : -1; }
    /** Closes the line; the session may open again. */
    void Close()
    {
        State& s = Live();
        Run(scalelink_close(s.session), "scalelink_close");
    }
    /** Ends the call in progress after its current exchange (an exchange
     * waiting for its reply ends at once), or the next call when none runs;
     * that call throws CancelledError. Safe from any thread and from a
     * handler. */
    void Cancel() { scalelink_cancel(Live().session); }

    /** Writes the records of lines of a master type, as many per request as
     * one holds. The library checks every line first: nothing is sent when
     * one fails.
     * \param type a master type
     * \param lines the lines (std::string, std::string_view or the like), in
     * the text form, fields at delimiter, no line ends; empty ones skipped
     * \param delimiter the field delimiter
     * \param lenient check only each line's key, not its fields
     * \return the records the scale acknowledged
     * \throws BadInputError naming the line and field ("line 2: field
     * unit_price: \"abc\" is not a number"); an Error subclass when an
     * exchange fails */
    template <std::ranges::input_range Lines>
        requires std::convertible_to<std::ranges::range_reference_t<Lines>, std::string_view>
    uint64_t Push(TypeRef type, const Lines& lines, std::string_view delimiter = ",", bool lenient = false)
    {
        std::string text;
        for (auto&& line : lines) {
            text.append(std::string_view(line));
            text += '\n';
        }
        return PushText(type, text, delimiter, lenient);
    }
    /** \copydoc Push(TypeRef, const Lines&, std::string_view, bool) */
    uint64_t Push(TypeRef type, std::initializer_list<std::string_view> lines, std::string_view delimiter = ",",
                  bool lenient = false)
    {
        return Push<std::initializer_list<std::string_view>>(type, lines, delimiter, lenient);
    }
    /** Writes the records of a text of lines, as Push.
     * \param type a master type
     * \param text lines at "\n" ("\r\n" alike; empty lines and a UTF-8
     * byte-order mark skipped)
     * \param delimiter the field delimiter
     * \param lenient check only each line's key, not its fields
     * \return the records the scale acknowledged
     * \throws as Push */
    uint64_t PushText(TypeRef type, std::string_view text, std::string_view delimiter = ",", bool lenient = false)
    {
        State& s = Live();
        const std::string d(delimiter);
        uint64_t written = 0;
        Run(scalelink_push(s.session, type.Code(), detail::Data(text), text.size(), d.c_str(),
                           lenient ? SCALELINK_LENIENT : 0, &written),
            "scalelink_push");
        return written;
    }
    /** Writes binary records of a master type, as many per request as one
     * holds.
     * \param type a master type
     * \param records whole records of the type's record size, one after another
     * \return the records the scale acknowledged
     * \throws BadInputError when records is not a whole number of records;
     * an Error subclass when an exchange fails */
    uint64_t PushRecords(TypeRef type, std::span<const unsigned char> records)
    {
        State& s = Live();
        // The count is what the library takes; an unknown type is its to refuse.
        const std::optional<Type> t = FindType(type.Code());
        const size_t size = t ? t->RecordSize() : 0;
        if (size > 0 && records.size() % size != 0)
            throw BadInputError(std::to_string(records.size()) + " bytes are not whole " + std::string(t->Name()) +
                                    " records of " + std::to_string(size) + " bytes",
                                SCALELINK_BAD_INPUT, "scalelink_push_records");
        uint64_t written = 0;
        Run(scalelink_push_records(s.session, type.Code(), records.data(), size > 0 ? records.size() / size : 0,
                                   &written),
            "scalelink_push_records");
        return written;
    }

    /** Reads the records with keys from to to, each in the form Push takes.
     * \param type a master type
     * \param from the first key
     * \param to the last key, at least from
     * \param delimiter the field delimiter of the lines
     * \return the lines, in key order
     * \throws BadInputError for a range that is not one; an Error subclass
     * when an exchange fails */
    std::vector<std::string> Pull(TypeRef type, uint32_t from = 0, uint32_t to = 0xFFFFFFFFu,
                                  std::string_view delimiter = ",")
    {
        std::vector<std::string> lines;
        Pull(type, from, to, [&](std::string_view line, std::span<const unsigned char>) { lines.emplace_back(line); },
             delimiter);
        return lines;
    }
    /** Reads the records with keys from to to, handing each to handler.
     * \param type a master type
     * \param from the first key
     * \param to the last key, at least from
     * \param handler receives each record's line and bytes (valid during the call)
     * \param delimiter the field delimiter of the lines
     * \return the records read
     * \throws as Pull(TypeRef, uint32_t, uint32_t, std::string_view), and what
     * handler throws */
    uint64_t Pull(TypeRef type, uint32_t from, uint32_t to, const RecordHandler& handler,
                  std::string_view delimiter = ",")
    {
        State& s = Live();
        const std::string d(delimiter);
        Target<RecordHandler> target{&s, &handler};
        uint64_t count = 0;
        Run(scalelink_pull(s.session, type.Code(), from, to, d.c_str(), &OnRecord, &target, &count),
            "scalelink_pull");
        return count;
    }

    /** Deletes exactly the records with keys from to to.
     * \param type a master type
     * \param from the first key
     * \param to the last key, at least from
     * \return how many were deleted
     * \throws as Pull */
    uint64_t Delete(TypeRef type, uint32_t from, uint32_t to)
    {
        State& s = Live();
        uint64_t deleted = 0;
        Run(scalelink_delete(s.session, type.Code(), from, to, &deleted), "scalelink_delete");
        return deleted;
    }
    /** Empties the type's table on the scale.
     * \param type a master type
     * \throws BadInputError for a type that is no master type; an Error
     * subclass when the exchange fails */
    void DeleteAll(TypeRef type)
    {
        State& s = Live();
        Run(scalelink_delete_all(s.session, type.Code()), "scalelink_delete_all");
    }

    /** Reads a sales report over record numbers from to to.
     * \param name the report's name ("Day-Time Report") or decimal type code
     * \param from the first record number
     * \param to the last record number, at most kLastReportRecord
     * \param selector the report's selector (0 for most)
     * \return the report's lines
     * \throws BadInputError for an unknown report or numbers that are no
     * range; an Error subclass when an exchange fails */
    std::vector<ReportLine> Report(std::string_view name, uint32_t from = 1, uint32_t to = kLastReportRecord,
                                   int selector = 0)
    {
        std::vector<ReportLine> lines;
        Report(name, from, to, selector, [&](const ReportLine& line) { lines.push_back(line); });
        return lines;
    }
    /** Reads a sales report, handing each line to handler.
     * \param name the report's name or decimal type code
     * \param from the first record number
     * \param to the last record number, at most kLastReportRecord
     * \param selector the report's selector
     * \param handler receives each line
     * \return the lines delivered
     * \throws as Report(std::string_view, uint32_t, uint32_t, int), and what
     * handler throws */
    uint64_t Report(std::string_view name, uint32_t from, uint32_t to, int selector, const ReportHandler& handler)
    {
        State& s = Live();
        const std::string n(name);
        Target<ReportHandler> target{&s, &handler};
        uint64_t count = 0;
        Run(scalelink_report(s.session, n.c_str(), from, to, selector, &OnReportLine, &target, &count),
            "scalelink_report");
        return count;
    }

    /** Runs a text batch file on the scale (sections, "D:A" files, plain PLU
     * lines).
     * \param path the file (a regular file)
     * \param mode file mode 0, 1, 3 or 4; -1 takes it from the file's first line
     * \return the record lines the file's reading or report sections delivered
     * \throws BadInputError for a file that cannot be read or a bad mode; an
     * Error subclass when an exchange fails */
    std::vector<std::string> Load(const std::string& path, int mode = -1)
    {
        std::vector<std::string> lines;
        Load(path, mode, [&](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }
    /** Runs a text batch file, handing each delivered line to handler.
     * \param path the file (a regular file)
     * \param mode file mode 0, 1, 3 or 4; -1 takes it from the file's first line
     * \param handler receives each record line
     * \return the lines delivered
     * \throws as Load(const std::string&, int), and what handler throws */
    uint64_t Load(const std::string& path, int mode, const LineHandler& handler)
    {
        State& s = Live();
        Target<LineHandler> target{&s, &handler};
        uint64_t count = 0;
        Run(scalelink_load(s.session, path.c_str(), mode, &OnLoadLine, &target, &count), "scalelink_load");
        return count;
    }
    /** Sends a packet file, one exchange per packet.
     * \param path the file (a regular file)
     * \throws BadInputError for no path; an Error subclass when the file
     * cannot be read or an exchange fails */
    void LoadPackets(const std::string& path)
    {
        State& s = Live();
        Run(scalelink_load_packets(s.session, path.c_str()), "scalelink_load_packets");
    }

private:
    // What the library's callbacks reach: it stays in place when the
    // Session moves.
    struct State {
        scalelink_session* session = nullptr;
        ProgressHandler progress;
        TraceSink trace;
        std::optional<ProbeResult> probe;
        std::exception_ptr failure;  // thrown by a handler, rethrown after the call

        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() { scalelink_session_free(session); }

        // Runs a handler; what it throws is kept and cancels the call.
        template <class F>
        bool Guard(F&& f) noexcept
        {
            if (failure) return false;
            try {
                f();
                return true;
            } catch (...) {
                failure = std::current_exception();
                scalelink_cancel(session);
                return false;
            }
        }

        static int SCALELINK_CDECL OnProgressThunk(void* context, uint64_t done, uint64_t total)
        {
            auto* s = static_cast<State*>(context);
            return s->Guard([&] { s->progress(done, total); }) ? 0 : 1;
        }
        static void SCALELINK_CALL OnTrace(void* context, const char* line, uint32_t length)
        {
            auto* s = static_cast<State*>(context);
            s->Guard([&] { s->trace(std::string_view(line != nullptr ? line : "", line != nullptr ? length : 0)); });
        }
    };

    template <class Handler>
    struct Target {
        State* state;
        const Handler* handler;
    };

    static int SCALELINK_CDECL OnRecord(void* context, const char* line, size_t length, const unsigned char* record,
                                        size_t size)
    {
        auto* t = static_cast<Target<RecordHandler>*>(context);
        return t->state->Guard([&] { (*t->handler)(std::string_view(line, length), std::span(record, size)); }) ? 0
                                                                                                                 : 1;
    }
    static int SCALELINK_CDECL OnLoadLine(void* context, const char* line, size_t length, const unsigned char*,
                                          size_t)
    {
        auto* t = static_cast<Target<LineHandler>*>(context);
        return t->state->Guard([&] { (*t->handler)(std::string_view(line, length)); }) ? 0 : 1;
    }
    static int SCALELINK_CDECL OnReportLine(void* context, const scalelink_report_line* line)
    {
        auto* t = static_cast<Target<ReportHandler>*>(context);
        return t->state->Guard([&] {
            ReportLine out;
            out.columns = line->columns;
            out.part = line->part;
            out.record = line->record;
            out.lead = line->lead;
            out.selector = line->selector;
            out.reportIndex = line->report_index;
            (*t->handler)(out);
        }) ? 0 : 1;
    }

    State& Live() const
    {
        if (!state_)
            throw BadInputError("the scalelink::Session was moved from", SCALELINK_BAD_INPUT, nullptr);
        return *state_;
    }

    // A call's result: what a handler threw first, then the library's failure.
    void Run(int result, const char* function)
    {
        State& s = *state_;
        if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
        Check(result, function);
    }
    void Check(int result, const char* function) const
    {
        if (result < 0) detail::Throw(result, function, scalelink_message(state_->session));
    }

    std::unique_ptr<State> state_;
};

/** \brief A session opened and probed by its constructor: a scale ready for
 * commands. */
class Scale : public Session {
public:
    /** Connects to the scale and probes it.
     * \param address the scale's IPv4 address
     * \param port its TCP port
     * \param timeouts the session's time-outs
     * \throws ConnectionError when the connection fails; Error when the peer
     * does not answer the probe as a scale */
    Scale(std::string_view address, int port, const Timeouts& timeouts = {})
    {
        SetTimeouts(timeouts);
        Open(address, port);
        Probe();
    }
};

}  // namespace scalelink

#endif /* SCALELINK_SCALELINK_HPP */
