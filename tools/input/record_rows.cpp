/*
 * Reads records from a text, CSV or JSON Lines file and gives each one as a line in the push form,
 * so callers need not know the format. ParseInputFormat settles the options; RecordReader::Next
 * then picks the path. Text lines pass through as they are. CSV rows, cut from the reader's own
 * buffer, and JSON objects, parsed by ObjectReader, have their values matched to fields by name,
 * put into columns by Place and joined by Join. An error is kept in error_ and ends the reading
 * for good, so callers must look at it when Next returns false.
 */
#include "input/record_rows.h"

#include "client/text_form.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scalelink::tool {
namespace {

using catalogue::FieldInfo;
using catalogue::FieldKind;

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 sequences stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The result points into the text behind s and lives no longer than that text.
std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The pointer leads into fields, so it holds only while that vector is neither changed nor
// destroyed. Null when no name matches.
const FieldInfo* FieldNamed(const std::vector<FieldInfo>& fields, std::string_view name)
{
    for (const FieldInfo& f : fields)
        if (SameName(f.name, name)) return &f;
    return nullptr;
}

std::string FieldList(const std::vector<FieldInfo>& fields)
{
    std::string list;
    for (const FieldInfo& f : fields) list += (list.empty() ? "" : ", ") + std::string(f.name);
    return list;
}

// The values of one JSON object, by key, in the order given; only strings,
// numbers, true, false and null (numbers as written).
class ObjectReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // An empty optional stands for null, which FromJson turns into an empty value. Repeated keys
    // are kept here, so that FromJson can refuse them.
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
    std::string error;

    bool null() override { return Value(std::nullopt); }
    bool boolean(bool v) override { return Value(std::string(v ? "1" : "0")); }
    bool number_integer(number_integer_t v) override { return Value(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Value(std::to_string(v)); }
    // Uses the number's text rather than its double, so 1.10 keeps its last zero and no rounding
    // creeps in. Integers too large for 64 bits also arrive here.
    bool number_float(number_float_t, const string_t& s) override
    {
        if (s.find_first_of("eE") != std::string::npos)
            return Fail("the number " + s + " has an exponent; write it with its decimal places");
        return Value(s);
    }
    bool string(string_t& v) override { return Value(std::move(v)); }
    bool binary(binary_t&) override { return Fail("not a JSON object of field values"); }
    bool start_object(std::size_t) override
    {
        // depth_ is 0 only outside the object, so the first opening brace passes and one inside it
        // is refused. Returning false makes the parser stop.
        if (depth_++ > 0) return Fail("the value of \"" + key_ + "\" is an object; a field holds a string or a number");
        return true;
    }
    bool end_object() override
    {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override
    {
        return Fail(depth_ == 0 ? "not a JSON object of field values"
                                : "the value of \"" + key_ + "\" is an array; a field holds a string or a number");
    }
    bool end_array() override { return true; }
    bool key(string_t& k) override
    {
        key_ = k;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        return Fail("not valid JSON (at character " + std::to_string(position) + ")");
    }

private:
    bool Value(std::optional<std::string> v)
    {
        // A bare value such as 5 or "x" on a line comes with no object open and so has no key.
        if (depth_ == 0) return Fail("not a JSON object of field values");
        values.emplace_back(key_, std::move(v));
        return true;
    }
    bool Fail(const std::string& why)
    {
        // Keeps the first reason, which is the one nearest the cause.
        if (error.empty()) error = why;
        return false;
    }
    int depth_ = 0;
    std::string key_;
};

}  // namespace

// Resets format, then tests the options against each other and stores delimiter and decimalComma
// only when all agree. After false, format may have its kind set but is not fit for use.
bool ParseInputFormat(const std::string& name, const std::string& delimiter, bool decimalComma,
                      InputFormat& format, std::string& why)
{
    format = InputFormat{};
    if (name == "text") format.kind = InputFormat::Text;
    else if (name == "csv") format.kind = InputFormat::Csv;
    else if (name == "json") format.kind = InputFormat::Json;
    else {
        why = "--format is text, csv or json";
        return false;
    }
    if (delimiter.empty()) {
        why = "the delimiter must not be empty";
        return false;
    }
    if (format.kind == InputFormat::Csv &&
        (delimiter.size() != 1 || delimiter == "\"" || delimiter == "\r" || delimiter == "\n")) {
        why = "the delimiter of --format csv is one character other than a quote or a line break";
        return false;
    }
    // For JSON the comma is the one delimiter let through, so a caller passes "," when none was
    // chosen.
    if (format.kind == InputFormat::Json && delimiter != ",") {
        why = "--delimiter is for --format text and csv; JSON Lines have none";
        return false;
    }
    if (decimalComma && format.kind != InputFormat::Csv) {
        why = "--decimal-comma is for --format csv";
        return false;
    }
    // With both, 12,50 would be split into the two values 12 and 50.
    if (decimalComma && delimiter == ",") {
        why = "--decimal-comma needs another delimiter than the comma (--delimiter ';')";
        return false;
    }
    format.delimiter = delimiter;
    format.decimalComma = decimalComma;
    return true;
}

// PushFields is called with an empty line because only the field list is wanted; the values it
// yields are discarded. header_ later points into fields_, so fields_ must not change afterwards.
RecordReader::RecordReader(const TextFile& file, const catalogue::TypeInfo& type, const InputFormat& format)
    : file_(file), type_(type), format_(format), lines_(file), offset_(file.Start())
{
    std::vector<std::string_view> unused;
    client::PushFields(type, "", format.RecordDelimiter(), fields_, unused);
}

bool RecordReader::Fail(size_t line, const std::string& why)
{
    error_ = file_.Name() + ":" + std::to_string(line) + ": " + why;
    return false;
}

// For CSV and JSON the record is a view of record_, which the next call overwrites, so a caller
// that needs it longer must copy it.
bool RecordReader::Next(std::string_view& record)
{
    if (!error_.empty()) return false;
    switch (format_.kind) {
    case InputFormat::Csv:
        return FromCsv(record);
    case InputFormat::Json:
        return FromJson(record);
    case InputFormat::Text:
        break;
    }
    if (!lines_.Next(record)) {
        error_ = lines_.Error();
        return false;
    }
    number_ = lines_.Number();
    return true;
}

// Gives the next byte as 0 to 255 without consuming it, or -1 at the end or on a read error;
// error_ tells which. The buffer is refilled only when used up.
int RecordReader::Peek()
{
    if (begin_ == end_) {
        if (eof_) return -1;
        if (buffer_.empty()) buffer_.resize(kFirstBufferBytes);
        begin_ = end_ = 0;
        for (;;) {
            // pread takes its position from offset_ and leaves the descriptor's own position
            // alone, so other readers of the same file are not disturbed. A signal that interrupts
            // the call is no error, and it is tried again.
            const ssize_t n = pread(file_.Descriptor(), buffer_.data(), buffer_.size(), offset_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = "cannot read \"" + file_.Name() + "\": " + std::strerror(errno);
                eof_ = true;
                return -1;
            }
            if (n == 0) {
                eof_ = true;
                return -1;
            }
            end_ = static_cast<size_t>(n);
            offset_ += n;
            break;
        }
        // A UTF-8 byte-order mark at the start is not part of the header.
        if (first_) {
            first_ = false;
            if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) begin_ = 3;
            // The block held nothing but the mark, so the next one is fetched. first_ is already
            // false, so this recurses once at most.
            if (begin_ == end_) return Peek();
        }
    }
    return static_cast<unsigned char>(buffer_[begin_]);
}

// Consumes what Peek shows. Lines are counted here and not in Peek, so looking ahead at a line
// break does not count it twice.
int RecordReader::Take()
{
    const int c = Peek();
    if (c >= 0) {
        ++begin_;
        if (c == '\n') ++line_;
    }
    return c;
}

// One CSV record as RFC 4180 writes it: values between the delimiter, a value
// in quotes may hold the delimiter, quotes (doubled) and line breaks; the
// record ends at a line break outside quotes ("\r\n" or "\n"). Empty records
// are skipped. False at the end of the file or with error_ set.
bool RecordReader::NextCsvRow(std::vector<std::string>& values)
{
    const char delimiter = format_.delimiter[0];
    for (;;) {
        values.assign(1, std::string());
        if (Peek() < 0) return false;
        // The line the record starts on: a quoted value may run over several lines, and errors
        // about the whole record name the first.
        number_ = line_;
        size_t bytes = 0;
        bool quoted = false, wasQuoted = false;
        for (;;) {
            const int c = Take();
            // A read error also gives -1. Without this test it would pass for the end of the file
            // and a cut record would be returned as whole.
            if (!error_.empty()) return false;
            // Also bounds the memory when a missing closing quote would draw the rest of the file
            // into one value.
            if (++bytes > kMaxLineBytes)
                return Fail(number_, "the record is longer than " + std::to_string(kMaxLineBytes) +
                                         " bytes, longer than any record's text");
            std::string& value = values.back();
            if (quoted) {
                if (c < 0) return Fail(number_, "a quoted value that starts on this line has no closing quote");
                if (c == '"') {
                    // Peek decides without consuming: in "a""b" the second of the two quotes is
                    // taken and one is kept, giving a"b, while a quote followed by anything else
                    // closes the value.
                    if (Peek() == '"') {
                        Take();
                        value += '"';
                    } else {
                        quoted = false;
                        wasQuoted = true;
                    }
                } else {
                    value += static_cast<char>(c);
                }
                continue;
            }
            if (c < 0 || c == '\n') {
                // Strips the "\r" of a "\r\n" ending. In a quoted value a "\r" at the end was
                // inside the quotes and belongs to the value.
                if (!wasQuoted && !value.empty() && value.back() == '\r') value.pop_back();
                break;
            }
            if (c == delimiter) {
                // The new value starts at once, so a delimiter at the end of a row gives a last,
                // empty value: a;b; has three.
                values.emplace_back();
                wasQuoted = false;
                continue;
            }
            if (wasQuoted) {
                // The "\r" of a "\r\n" right after a closing quote is passed over, and the "\n"
                // then ends the record.
                if (c == '\r' && Peek() == '\n') continue;
                return Fail(line_, "a quoted value is followed by \"" + std::string(1, static_cast<char>(c)) +
                                       "\" rather than the delimiter or the end of the record");
            }
            if (c == '"') {
                if (!value.empty())
                    return Fail(line_, "a quote inside a value that does not start with one (RFC 4180 quotes "
                                       "the whole value and doubles the quotes in it)");
                quoted = true;
                continue;
            }
            value += static_cast<char>(c);
        }
        // wasQuoted keeps a row that is just "" apart from an empty line: the first is a record
        // with one empty value.
        if (values.size() == 1 && values[0].empty() && !wasQuoted) continue;  // an empty line
        return true;
    }
}

// Turns the first row into header_, the field for each position, which FromCsv uses for all later
// rows. Names match without regard to ASCII case or blanks around them. A file with no row at all
// returns false with error_ empty, so it counts as holding no records.
bool RecordReader::ReadHeader()
{
    headerRead_ = true;
    std::vector<std::string> names;
    if (!NextCsvRow(names)) return false;
    const std::string type = std::string(type_.name) + " record";
    for (const std::string& raw : names) {
        const std::string_view name = Trimmed(raw);
        const FieldInfo* f = FieldNamed(fields_, name);
        if (f == nullptr)
            return Fail(number_, "the header row names \"" + std::string(name) + "\", which is not a field of a " +
                                     type + "; the first row names the fields, of: " + FieldList(fields_));
        for (const FieldInfo* seen : header_)
            if (seen->name == f->name) return Fail(number_, "the header row names \"" + std::string(name) + "\" twice");
        header_.push_back(f);
    }
    // A type with a key needs its column named, as rows could not be told apart by key otherwise.
    // Column 0 of the push form is the key's; if no field reads column 0, nothing is demanded.
    if (type_.keyWidth > 0 && !fields_.empty()) {
        bool key = false;
        for (const FieldInfo* f : header_) key = key || f->textIn == 0;
        if (!key) {
            const FieldInfo* keyField = nullptr;
            for (const FieldInfo& f : fields_)
                if (f.textIn == 0) keyField = &f;
            if (keyField != nullptr)
                return Fail(number_, "the header row does not name the key field \"" + std::string(keyField->name) +
                                         "\"");
        }
    }
    return true;
}

// Puts one value into the column its field reads from. columns and given must be as wide as the
// push form, and field must have a column, that is textIn of 0 or more.
bool RecordReader::Place(const FieldInfo& field, std::string value, std::vector<std::string>& columns,
                         std::vector<bool>& given, size_t line)
{
    const std::string name(field.name);
    // Join adds no quoting or escaping, so characters that could break up the joined line must be
    // stopped here.
    if (value.find('\x1f') != std::string::npos)
        return Fail(line, "field " + name + ": holds the control character 0x1f");
    // No record's text holds one: a text that breaks lines writes "<br>".
    if (value.find_first_of("\r\n") != std::string::npos)
        return Fail(line, "field " + name + ": holds a line break, which no record holds (a text that breaks "
                                            "lines writes <br>)");
    // Turns 12,50 into 12.50. A point is refused first, so 1.250,00 is an error and not taken for
    // another number. Fields of other kinds keep their commas.
    if (format_.decimalComma && field.kind == FieldKind::Decimal) {
        if (value.find('.') != std::string::npos)
            return Fail(line, "field " + name + ": \"" + value +
                                  "\" holds a point, but with --decimal-comma decimals are written 12,50");
        for (char& c : value)
            if (c == ',') c = '.';
    }
    const auto column = static_cast<size_t>(field.textIn);
    // Two fields may read the same column; that is accepted as long as both give the same value.
    if (given[column] && columns[column] != value)
        return Fail(line, "field " + name + ": given twice with different values");
    columns[column] = std::move(value);
    given[column] = true;
    return true;
}

bool RecordReader::Join(std::vector<std::string>& columns, const std::vector<bool>& given, std::string_view& record)
{
    // Up to the last column given: a row that leaves fields out at the end is
    // a short line, as a text line that ends early.
    size_t count = 0;
    // With columns 0 and 3 given out of 6, count becomes 4: columns 1 and 2 are written empty or
    // with their constant, 4 and 5 are left off. With none given the record is empty.
    for (size_t i = 0; i < given.size(); ++i)
        if (given[i]) count = i + 1;
    // A position that no field reads holds what the line pull prints has
    // there: a constant (Keyboard Config's 5 where the key stands).
    for (size_t i = 0; i < count; ++i) {
        if (given[i]) continue;
        for (const FieldInfo& f : type_.fields)
            if (f.textIn < 0 && f.textOut == static_cast<int>(i) && f.fill == catalogue::Fill::Constant)
                columns[i] = std::to_string(f.value);
    }
    record_.clear();
    const std::string between = format_.RecordDelimiter();
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) record_ += between;
        record_ += columns[i];
    }
    record = record_;
    return true;
}

bool RecordReader::FromCsv(std::string_view& record)
{
    if (!headerRead_ && !ReadHeader()) return false;
    std::vector<std::string> values;
    if (!NextCsvRow(values)) return false;
    // A row must match the header in length, since values are assigned by position alone and a
    // missing one would shift the rest into wrong fields.
    if (values.size() != header_.size())
        return Fail(number_, std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                                 " where the header row names " + std::to_string(header_.size()) +
                                 " fields (is the delimiter \"" + format_.delimiter + "\"?)");
    const size_t columns = static_cast<size_t>(client::PushColumns(type_));
    // Made anew for each row, so no value of the previous record can show through.
    std::vector<std::string> form(columns);
    std::vector<bool> given(columns);
    for (size_t i = 0; i < values.size(); ++i)
        if (!Place(*header_[i], std::move(values[i]), form, given, number_)) return false;
    return Join(form, given, record);
}

bool RecordReader::FromJson(std::string_view& record)
{
    std::string_view line;
    if (!lines_.Next(line)) {
        error_ = lines_.Error();
        return false;
    }
    number_ = lines_.Number();
    ObjectReader object;
    // The last argument makes the parser strict: text after the closing brace of the object is an
    // error.
    const bool parsed = nlohmann::json::sax_parse(line, &object, nlohmann::json::input_format_t::json, true);
    if (!parsed || !object.error.empty())
        return Fail(number_, object.error.empty() ? "not a JSON object of field values" : object.error);
    const size_t columns = static_cast<size_t>(client::PushColumns(type_));
    std::vector<std::string> form(columns);
    std::vector<bool> given(columns);
    std::vector<std::string> seen;
    // Keys may come in any order, as Place works by column. seen holds catalogue names, so two
    // spellings that differ only in case count as the same field given twice, even with equal
    // values.
    for (auto& [key, value] : object.values) {
        const FieldInfo* f = FieldNamed(fields_, key);
        if (f == nullptr)
            return Fail(number_, "\"" + key + "\" is not a field of a " + std::string(type_.name) +
                                     " record; its fields: " + FieldList(fields_));
        for (const std::string& s : seen)
            if (s == f->name) return Fail(number_, "\"" + key + "\" is given twice");
        seen.emplace_back(f->name);
        if (!Place(*f, value.value_or(std::string()), form, given, number_)) return false;
    }
    return Join(form, given, record);
}

}  // namespace scalelink::tool
