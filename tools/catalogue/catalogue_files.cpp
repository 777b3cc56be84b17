// Writes the catalogue of record types as docs/records.md, as the bindings'
// catalogue.json and as include/scalelink/scalelink_types.inc, the list the
// converter exports are declared, defined and documented from, and as the
// .NET binding's Converters.cs, all from the library's own tables:
//   scalelink_catalogue MARKDOWN_PATH JSON_PATH INC_PATH CSHARP_PATH
#include "client/field_check.h"
#include "client/scaled_text.h"
#include "protocol/catalogue.h"
#include "records/report_layouts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace scalelink::catalogue;
using scalelink::records::Fill;
using scalelink::records::Print;
using scalelink::records::RecordLayout;
using scalelink::client::Scaled;

const char* KindName(TypeKind kind)
{
    switch (kind) {
    case TypeKind::MasterData:
        return "master";
    case TypeKind::Report:
        return "report";
    case TypeKind::Memory:
        return "memory";
    }
    return "";
}

const char* KindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
        return "integer";
    case FieldKind::Decimal:
        return "decimal";
    case FieldKind::Text:
        return "text";
    case FieldKind::Flag:
        return "flag";
    case FieldKind::Code:
        return "code";
    case FieldKind::Date:
        return "date";
    case FieldKind::Time:
        return "time";
    case FieldKind::Other:
        return "other";
    }
    return "";
}

std::string JsonString(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Position(int p) { return p < 0 ? "" : std::to_string(p); }

std::string Range(const FieldInfo& f)
{
    switch (f.kind) {
    case FieldKind::Text:
        return "up to " + std::to_string(f.maxChars) + (f.fill == Fill::Bytes || f.print == Print::Bytes ? " bytes" : " characters");
    case FieldKind::Code:
        return "up to " + std::to_string(f.maxChars) + " digits";
    case FieldKind::Date:
        return "20yy-mm-dd";
    case FieldKind::Time:
        return "yy-mm-dd hh:mm:ss";
    case FieldKind::Decimal:
        return Scaled(f.min, f.decimals) + " to " + Scaled(f.max, f.decimals);
    case FieldKind::Other:
        if (!f.names.empty()) {
            std::string names;
            for (std::string_view n : f.names) names += (names.empty() ? "\"" : ", \"") + std::string(n) + "\"";
            return names;
        }
        return "";
    default:
        return f.min == f.max ? std::to_string(f.min) : std::to_string(f.min) + " to " + std::to_string(f.max);
    }
}

// Where the field lies: bytes of the record (of the line's item for report
// lines), and bits of them.
std::string Where(const FieldInfo& f)
{
    if (f.print == Print::Literal || f.print == Print::Prefix || f.print == Print::Covered ||
        f.print == Print::Label || f.print == Print::LineIndex)
        return "";
    size_t bytes = std::max(f.width, f.printWidth);
    if (f.kind == FieldKind::Text && f.fill != Fill::Bytes && f.print != Print::Bytes) bytes = 2 * static_cast<size_t>(f.maxChars);
    else if (f.kind == FieldKind::Text || f.kind == FieldKind::Code || f.kind == FieldKind::Other) bytes = std::max<size_t>(bytes, static_cast<size_t>(f.maxChars));
    if (f.print == Print::ItemField) bytes = 52;
    std::string where = f.perLine ? "item " : "";
    where += bytes <= 1 ? std::to_string(f.offset) : std::to_string(f.offset) + "-" + std::to_string(f.offset + bytes - 1);
    if (f.bits != 0) {
        const int last = f.shift + f.bits - 1;
        where += f.bits == 1 ? ", bit " + std::to_string(f.shift)
                             : ", bits " + std::to_string(f.shift) + "-" + std::to_string(last);
    }
    return where;
}

// How the text goes in and comes out where a plain reading of the kind does
// not say it.
std::string Form(const FieldInfo& f, const FieldInfo* reader)
{
    std::vector<std::string> notes;
    switch (f.fill) {
    case Fill::Hundredths:
        if (f.width < 4) notes.push_back("stored in " + std::to_string(f.width) + " bytes");
        break;
    case Fill::TextBreaks:
        notes.push_back("\"<br>\" for a line break");
        break;
    case Fill::Bytes:
        notes.push_back("bytes of the code page, not UTF-16");
        break;
    case Fill::Digits:
        notes.push_back("filled with \"0\" on the left; printed without leading zeros");
        break;
    case Fill::Mapped:
        notes.push_back("host codes 0-7 through the scale's code table; not every code comes back");
        break;
    case Fill::Constant:
        notes.push_back("always " + std::to_string(f.value));
        break;
    case Fill::Hook:
        notes.push_back(f.name == "split_value" ? "with the two fields after it, generates the key table"
                                                : "segments after \"<p font=N>\"; printed with \"<p font=1>\"");
        break;
    default:
        break;
    }
    if (reader != nullptr) notes.push_back("read with `" + std::string(reader->name) + "`");
    if (f.print == Print::Equals) notes.push_back("printed 1 when the byte holds " + std::to_string(f.value) + ", else 0");
    if (f.print == Print::Literal) notes.push_back("printed as \"" + std::string(f.literal) + "\"");
    if (f.print == Print::Hook && f.name != "text") notes.push_back("from the 25th key table entry");
    if (f.print == Print::Scaled && f.places != f.decimals) notes.push_back("printed with " + std::to_string(f.places) + " decimals");
    if (f.print == Print::Integer && f.printWidth != 0) notes.push_back("printed from " + std::to_string(f.printWidth) + " bytes, signed");
    if (f.print == Print::Quantity || (f.print == Print::ItemField && f.value == 2))
        notes.push_back("a weight with 3 decimals when the unit flag is 0, else a count");
    if (f.print == Print::ItemField) notes.push_back("from the item's text split at the delimiter");
    if (f.print == Print::Prefix) notes.push_back("the report prefix: 1, selector, report index");
    if (f.print == Print::Label) notes.push_back("the discount label of the line");
    if (f.print == Print::LineIndex) notes.push_back("the line's hour");
    if (f.layoutAOnly) notes.push_back("empty in layout B");
    if (f.endsLineWhenEmpty) notes.push_back("an empty name ends the line");
    std::string out;
    for (const std::string& n : notes) out += (out.empty() ? "" : "; ") + n;
    return out;
}

// The fields in text order: those StrToBin reads by position, then those
// printed only, by printed position.
std::vector<const FieldInfo*> InTextOrder(std::span<const FieldInfo> fields)
{
    std::vector<const FieldInfo*> order;
    for (const FieldInfo& f : fields) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const FieldInfo* a, const FieldInfo* b) {
        const auto key = [](const FieldInfo* f) { return f->textIn >= 0 ? f->textIn : 1000 + f->textOut; };
        return key(a) < key(b);
    });
    return order;
}

// The field whose fill hook reads the text of f, a field read by no rule of
// its own.
const FieldInfo* ReaderOf(const FieldInfo& f, std::span<const FieldInfo> fields)
{
    if (f.textIn < 0 || f.fill != Fill::None) return nullptr;
    for (const FieldInfo& other : fields)
        if (other.fill == Fill::Hook && other.textIn >= 0 && other.textIn < f.textIn) return &other;
    return nullptr;
}

void FieldTable(std::ostream& md, std::span<const FieldInfo> fields)
{
    md << "| in | out | name | kind | bytes | range | notes |\n|---|---|---|---|---|---|---|\n";
    for (const FieldInfo* f : InTextOrder(fields)) {
        std::string kind = KindName(f->kind);
        if (f->kind == FieldKind::Decimal) kind += ", " + std::to_string(f->decimals);
        md << "| " << Position(f->textIn) << " | " << Position(f->textOut) << " | `" << f->name << "` | " << kind
           << " | " << Where(*f) << " | " << Range(*f) << " | " << Form(*f, ReaderOf(*f, fields)) << " |\n";
    }
}

// Which lines a report reply prints.
std::string Lines(const RecordLayout& layout)
{
    using namespace scalelink::records;
    if (layout.lines == TicketLines) return "one line per ticket item (26 in layout A, 15 in layout B)";
    if (layout.lines == HourLines) return "one line per hour whose amount is not 0";
    if (layout.lines == PeriodLines) return "one line per slot, " + std::to_string(layout.itemCount) + " of them";
    if (layout.lines == DiscountLines)
        return "one line per discount item with a name, under its label (items 1 and 2 only for report index 1)";
    if (layout.lines == CancelLines) return "one line when item 1 has a name, else nothing";
    return "one line";
}

std::string Sizes(const TypeInfo& t)
{
    return t.recordSize[0] == t.recordSize[1]
               ? std::to_string(t.recordSize[0])
               : std::to_string(t.recordSize[0]) + " (layout A), " + std::to_string(t.recordSize[1]) + " (layout B)";
}

std::string Markdown()
{
    std::ostringstream md;
    md << "# Record types\n\n"
          "Generated from the library's catalogue of record types (`src/protocol/catalogue.h`, the layouts in\n"
          "`src/records/`) by `tools/catalogue/catalogue_files.cpp`; do not edit. After a change to the\n"
          "tables, `cmake --build build/release --target catalogue_files` writes this file, the\n"
          "bindings' `catalogue.json`, `include/scalelink/scalelink_types.inc` and\n"
          "`bindings/dotnet/Converters.cs` again, and the test `catalogue_files_current` fails while\n"
          "they are stale. `docs/architecture.md` tells how a type is added.\n\n"
          "A record's text line is its fields joined by the caller's delimiter. **in** is a field's position\n"
          "in the line StrToBin reads (the push form), **out** its position in the line BinToStr prints;\n"
          "where they differ the two directions exchange fields. Bytes are offsets in the record, numbers\n"
          "little-endian. A range is what the record holds as written in text; a decimal's range is given\n"
          "with its decimals.\n\n"
          "| code | name | kind | record bytes | key bytes | names | converters |\n|---|---|---|---|---|---|---|\n";
    for (const TypeInfo& t : Types()) {
        md << "| " << t.code << " | " << t.name << " | " << KindName(t.kind) << " | " << Sizes(t) << " | "
           << t.keyWidth << " | \"" << t.name << "\"" << (t.alias.empty() ? "" : ", \"" + std::string(t.alias) + "\"")
           << " | `StrToBin" << t.exportName << "`, `BinToStr" << t.exportName << "`"
           << (t.secondFamilyStub ? "; stubs `StrToBin" + std::string(t.exportName) + "_ZEMA`, `BinToStr" +
                                        std::string(t.exportName) + "_ZEMA`"
                                  : "")
           << " |\n";
    }
    for (const TypeInfo& t : Types()) {
        md << "\n## " << t.code << " " << t.name << "\n\n";
        if (t.kind == TypeKind::Report) {
            md << "Report. The request StrToBin builds is " << t.requestSize << (t.requestSize == 1 ? " byte" : " bytes")
               << " from these fields of its text (field 0 is not read):\n\n";
            FieldTable(md, t.requestFields);
            md << "\nThe reply, " << Sizes(t) << " bytes";
            if (t.recordSize[0] != t.recordSize[1]) md << " (byte 0 is 0 in layout A)";
            md << ", prints " << Lines(*t.layout) << ", each of these columns:\n\n";
        } else {
            md << (t.kind == TypeKind::Memory ? "Memory block" : "Master data") << ", " << Sizes(t) << " bytes";
            if (t.keyWidth == 1) md << ", the key in byte 0";
            if (t.keyWidth > 1) md << ", the key in bytes 0-" << t.keyWidth - 1;
            if (t.recordsPerPacket > 1) md << ", " << t.recordsPerPacket << " records per packet";
            if (t.keyStep != 1) md << ", a ranged read steps by " << t.keyStep;
            if (t.kind == TypeKind::Memory)
                md << ". BinToStr copies the data bytes out as they are, with no delimiter and no line end.\n\n";
            else
                md << ". Lines end in " << (t.layout->lineEnd == "\n" ? "a line feed" : "carriage return and line feed")
                   << ".";
            if (t.kind == TypeKind::MasterData) {
                const std::vector<std::string_view> required = scalelink::client::RequiredFields(t);
                md << " Required in a line: ";
                for (size_t i = 0; i < required.size(); ++i) md << (i == 0 ? "`" : ", `") << required[i] << "`";
                md << (required.empty() ? "the key only" : "") << " (a line that ends before one is a field error)";
            }
            if (t.kind != TypeKind::Memory) md << ".\n\n";
        }
        FieldTable(md, t.fields);
    }
    return md.str();
}

void JsonFields(std::ostream& js, std::span<const FieldInfo> fields)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        js << "      {\"name\": " << JsonString(f.name) << ", \"kind\": " << JsonString(KindName(f.kind))
           << ", \"text_in\": " << f.textIn << ", \"text_out\": " << f.textOut << ", \"min\": " << f.min
           << ", \"max\": " << f.max << ", \"decimals\": " << f.decimals << ", \"max_chars\": " << f.maxChars;
        if (!f.names.empty()) {
            js << ", \"choices\": [";
            for (size_t k = 0; k < f.names.size(); ++k) js << (k ? ", " : "") << JsonString(f.names[k]);
            js << "]";
        }
        js << "}" << (i + 1 < fields.size() ? "," : "") << "\n";
    }
}

std::string Json()
{
    std::ostringstream js;
    js << "{\"types\": [\n";
    const auto types = Types();
    for (size_t i = 0; i < types.size(); ++i) {
        const TypeInfo& t = types[i];
        js << "  {\"code\": " << t.code << ", \"name\": " << JsonString(t.name) << ", \"kind\": "
           << JsonString(KindName(t.kind)) << ", \"record_size\": [" << t.recordSize[0] << ", " << t.recordSize[1]
           << "], \"key_width\": " << t.keyWidth << ", \"request_size\": " << t.requestSize
           << ", \"export\": " << JsonString(t.exportName) << ", \"stub\": " << (t.secondFamilyStub ? "true" : "false");
        if (!t.alias.empty()) js << ", \"alias\": " << JsonString(t.alias);
        js << ",\n    \"fields\": [\n";
        JsonFields(js, t.fields);
        js << "    ]";
        if (!t.requestFields.empty()) {
            js << ",\n    \"request_fields\": [\n";
            JsonFields(js, t.requestFields);
            js << "    ]";
        }
        js << "}" << (i + 1 < types.size() ? "," : "") << "\n";
    }
    js << "]}\n";
    return js.str();
}

// The converter exports of the catalogue, in the order of the export list:
// the master-data types and the memory block by export name, the types with
// the second scale family's stubs by export name, then the reports by code.
struct ExportOrder {
    std::vector<const TypeInfo*> converters, stubs, reports;
};

ExportOrder InExportOrder()
{
    ExportOrder order;
    for (const TypeInfo& t : Types()) {
        (t.kind == TypeKind::Report ? order.reports : order.converters).push_back(&t);
        if (t.secondFamilyStub) order.stubs.push_back(&t);
    }
    const auto byName = [](const TypeInfo* a, const TypeInfo* b) { return a->exportName < b->exportName; };
    std::sort(order.converters.begin(), order.converters.end(), byName);
    std::sort(order.stubs.begin(), order.stubs.end(), byName);
    std::sort(order.reports.begin(), order.reports.end(),
              [](const TypeInfo* a, const TypeInfo* b) { return a->code < b->code; });
    return order;
}

// The converters whose documentation scalelink.h holds in full, one of each
// kind; the generated documentation of the others copies their details.
constexpr std::string_view kDocumentedMaster = "Plu";
constexpr std::string_view kDocumentedMemory = "BRAM";
constexpr std::string_view kDocumentedReport = "PluSale_Report282";
constexpr std::string_view kDocumentedStub = "Plu";

std::string_view DocumentedOfKind(TypeKind kind)
{
    return kind == TypeKind::Report ? kDocumentedReport : kind == TypeKind::Memory ? kDocumentedMemory
                                                                                   : kDocumentedMaster;
}

// The type of the converters StrToBin<name>, BinToStr<name>; null if none.
const TypeInfo* ByExportName(std::string_view name)
{
    for (const TypeInfo& t : Types())
        if (t.exportName == name) return &t;
    return nullptr;
}

// The types whose converters scalelink.h documents in full are there, each
// of its kind.
bool DocumentedTypesPresent()
{
    const auto is = [](std::string_view name, TypeKind kind) {
        const TypeInfo* t = ByExportName(name);
        return t != nullptr && t->kind == kind;
    };
    const TypeInfo* stub = ByExportName(kDocumentedStub);
    return is(kDocumentedMaster, TypeKind::MasterData) && is(kDocumentedMemory, TypeKind::Memory) &&
           is(kDocumentedReport, TypeKind::Report) && stub != nullptr && stub->secondFamilyStub;
}

// The type's names as a brief gives them: "PLU Total Report and
// Non-PLU Report (type 283)".
std::string Title(const TypeInfo& t)
{
    std::string title(t.name);
    if (!t.alias.empty()) title += " and " + std::string(t.alias);
    return title + " (type " + std::to_string(t.code) + ")";
}

// A C string literal as a documentation comment writes it.
std::string Escaped(std::string_view s)
{
    std::string out;
    for (char c : s) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

// The documentation block of the converter pair of a type that scalelink.h
// does not document.
void ConverterDocs(std::ostream& inc, const TypeInfo& t)
{
    const std::string name(t.exportName);
    const std::string documented(DocumentedOfKind(t.kind));
    const std::string title = Title(t);
    if (t.kind == TypeKind::Report) {
        inc << "/** \\strtobin{" << name << "}\n * \\brief " << title << ": the " << t.requestSize
            << "-byte report request from a text.\n *\n * \\copydetails StrToBin" << documented << "\n */\n";
        inc << "/** \\bintostr{" << name << "}\n * \\brief " << title << ": a report reply of "
            << (t.recordSize[0] == t.recordSize[1]
                    ? std::to_string(t.recordSize[0])
                    : std::to_string(t.recordSize[0]) + " (layout A) or " + std::to_string(t.recordSize[1]) +
                          " (layout B)")
            << " bytes to text lines.\n *\n * \\copydetails BinToStr" << documented << "\n */\n";
        return;
    }
    const uint32_t size = t.recordSize[0];
    inc << "/** \\strtobin{" << name << "}\n * \\brief " << title << ": one text line to its " << size
        << "-byte record.\n *\n * \\copydetails StrToBin" << documented << "\n */\n";
    inc << "/** \\bintostr{" << name << "}\n * \\brief " << title << ": its " << size
        << "-byte record to one text line.\n *\n";
    // What the line differs in from the documented type's.
    const RecordLayout& layout = *t.layout;
    const RecordLayout& usual = *ByExportName(DocumentedOfKind(t.kind))->layout;
    if (layout.spare > usual.spare) {
        const int more = layout.spare - usual.spare;
        inc << " * It needs " << (more == 1 ? std::string("one byte") : std::to_string(more) + " bytes")
            << " more than the line and its zero byte in text.\n *\n";
    }
    if (layout.lineEnd != usual.lineEnd) inc << " * Its line ends in \"" << Escaped(layout.lineEnd) << "\" alone.\n *\n";
    inc << " * \\copydetails BinToStr" << documented << "\n */\n";
}

void StubDocs(std::ostream& inc, const TypeInfo& t)
{
    const std::string name(t.exportName);
    const std::pair<const char*, const char*> directions[] = {{"stubtobin", "StrToBin"}, {"stubtostr", "BinToStr"}};
    for (const auto& [alias, prefix] : directions)
        inc << "/** \\" << alias << "{" << name << "}\n * \\brief Second scale family, " << Title(t)
            << ": a stub that touches nothing.\n *\n * \\copydetails " << prefix << kDocumentedStub << "_ZEMA\n */\n";
}

// The X-macro list of the converter exports, each row with the
// documentation of its exports unless scalelink.h documents them in full.
std::string Inc()
{
    const ExportOrder order = InExportOrder();
    std::ostringstream inc;
    inc << "/** \\file\n"
           " * \\brief The converter exports of the record types, as scalelink.h declares\n"
           " * them.\n"
           " *\n"
           " * Generated from the catalogue of record types (src/protocol/catalogue.cpp)\n"
           " * by tools/catalogue; do not edit. The includer defines both row macros;\n"
           " * this file undefines them.\n"
           " * - SCALELINK_TYPE(Name, code, kind, keyWidth, name): a type with the\n"
           " *   converters StrToBin<Name> and BinToStr<Name>; kind MASTER, MEMORY or\n"
           " *   REPORT; keyWidth the bytes of the key at the start of a record (0:\n"
           " *   none); name as the command vocabulary spells it.\n"
           " * - SCALELINK_STUB(Name, code, name): a type that also has the second\n"
           " *   scale family's stubs StrToBin<Name>_ZEMA and BinToStr<Name>_ZEMA.\n"
           " *\n"
           " * The rows are in the order of the export list. */\n";
    const auto row = [&](const TypeInfo* t) {
        if (t->exportName != DocumentedOfKind(t->kind)) ConverterDocs(inc, *t);
        const char* kind = t->kind == TypeKind::Report ? "REPORT" : t->kind == TypeKind::Memory ? "MEMORY" : "MASTER";
        inc << "SCALELINK_TYPE(" << t->exportName << ", " << t->code << ", " << kind << ", " << t->keyWidth << ", "
            << JsonString(t->name) << ")\n";
    };
    for (const TypeInfo* t : order.converters) row(t);
    for (const TypeInfo* t : order.stubs) {
        if (t->exportName != kDocumentedStub) StubDocs(inc, *t);
        inc << "SCALELINK_STUB(" << t->exportName << ", " << t->code << ", " << JsonString(t->name) << ")\n";
    }
    for (const TypeInfo* t : order.reports) row(t);
    inc << "#undef SCALELINK_TYPE\n#undef SCALELINK_STUB\n";
    return inc.str();
}

// The .NET binding's P/Invoke declarations of the converter exports and its
// table of the converter pairs by type code.
std::string CSharp()
{
    const ExportOrder order = InExportOrder();
    std::ostringstream cs;
    cs << "// The converter exports of the record types. Generated from the library's catalogue of record types\n"
          "// (src/protocol/catalogue.cpp) by tools/catalogue; do not edit.\n"
          "using System.Runtime.InteropServices;\n\n"
          "namespace Scalelink\n{\n"
          "    public static partial class Native\n    {\n";
    const auto declare = [&](const std::string& entry, bool toRecord, bool flag) {
        cs << "        [DllImport(Library, EntryPoint = \"" << entry
           << "\", CallingConvention = Convention, ExactSpelling = true)]\n"
           << "        public static extern int " << entry
           << (toRecord ? "([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);\n"
                        : "([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter")
           << (toRecord ? "" : flag ? ", int flag);\n" : ");\n");
    };
    const auto pair = [&](const TypeInfo* t, const std::string& suffix, bool flag) {
        const std::string name = std::string(t->exportName) + suffix;
        declare("StrToBin" + name, true, flag);
        cs << "\n";
        declare("BinToStr" + name, false, flag);
    };
    bool first = true;
    const auto section = [&](const char* comment) {
        cs << (first ? "" : "\n") << "        // " << comment << "\n";
        first = false;
    };
    section("Master-data and memory block converters: the record size or the text length, -1 on failure.");
    for (size_t i = 0; i < order.converters.size(); ++i) {
        if (i > 0) cs << "\n";
        pair(order.converters[i], "", true);
    }
    section("Second scale family stubs: touch nothing and return 0.");
    for (size_t i = 0; i < order.stubs.size(); ++i) {
        if (i > 0) cs << "\n";
        pair(order.stubs[i], "_ZEMA", false);
    }
    section("Report converters: report requests and report replies; the flag of BinToStr is the line whose "
            "report prefix heads each line.");
    for (size_t i = 0; i < order.reports.size(); ++i) {
        if (i > 0) cs << "\n";
        pair(order.reports[i], "", true);
    }
    cs << "    }\n}\n";
    return cs.str();
}

bool Write(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::cerr << "scalelink_catalogue: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: scalelink_catalogue MARKDOWN_PATH JSON_PATH INC_PATH CSHARP_PATH\n";
        return 2;
    }
    if (!DocumentedTypesPresent()) {
        std::cerr << "scalelink_catalogue: the catalogue lacks a type whose converters scalelink.h documents in "
                     "full ("
                  << kDocumentedMaster << ", " << kDocumentedMemory << ", " << kDocumentedReport << ", stubs of "
                  << kDocumentedStub << ")\n";
        return 1;
    }
    return Write(argv[1], Markdown()) && Write(argv[2], Json()) && Write(argv[3], Inc()) && Write(argv[4], CSharp())
               ? 0
               : 1;
}
