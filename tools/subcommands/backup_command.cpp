// scalelink backup and restore: every master-data table of a scale to a
// directory of text files with a manifest, and back.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "client/text_form.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "input/type_names.h"
#include "base/messages.h"
#include "output/output_file.h"
#include "output/record_formats.h"
#include "output/text_lines.h"
#include "scale/master_data.h"
#include "state/sha256.h"
#include "state/state_store.h"
#include "subcommands/commands.h"
#include "subcommands/state_marks.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

namespace scalelink::tool {
namespace {

const char kBackupUsage[] =
    "usage: scalelink backup DIR [OPTIONS]\n"
    "\n"
    "Reads every master-data table of each scale and writes a new generation of\n"
    "its backup in DIR/NAME/ (the scale's fleet name, else ADDRESS_PORT): a folder\n"
    "named by the time (20240501T120000Z) holding one file per type, empty ones\n"
    "included (TYPE.csv, e.g. plu.csv, extra-text.csv: one CSV row per record, the\n"
    "fields at the places push reads them, any text quoted), and manifest.json:\n"
    "scale type, time, and each file's type, record count and SHA-256. The\n"
    "generation is written under a hidden name and renamed into place only when\n"
    "complete, so an interrupted backup leaves every earlier one intact; the\n"
    "newest --keep of them are kept. Nothing is written through a symbolic link\n"
    "inside DIR.";

const char kRestoreUsage[] =
    "usage: scalelink restore DIR [OPTIONS]\n"
    "\n"
    "Writes a backup to one scale (--line, or --fleet with one scale selected).\n"
    "DIR is a generation (holding manifest.json), a scale's backup folder (its\n"
    "newest generation, or the one --generation names), or the directory backup\n"
    "was given, holding DIR/NAME/. Every file is checked against the manifest\n"
    "(record count and SHA-256) and every line against its type before anything\n"
    "is sent. The scale is then made equal to the backup for every type in it:\n"
    "each type emptied and written, an empty file leaving the type empty;\n"
    "--only-types restores only the types named. No symbolic link inside DIR is\n"
    "followed. --dry-run tells what would be deleted and written.";

// BackupScale writes it after all the data files, and FindGeneration tells by it whether a
// directory is itself a backup.
constexpr char kManifest[] = "manifest.json";

// The directory of a scale's backups under dir.
std::string ScaleDirectory(const std::string& dir, const LineSpec& line)
{
    // Restore derives the same path from the same line, so a scale renamed in the fleet file is
    // looked for in another folder. A scale named "deli" has DIR/deli; one without a name, at
    // address h and port 9, has DIR/h_9.
    return dir + "/" + (line.name.empty() ? line.address + "_" + std::to_string(line.port) : line.name);
}

std::string FileNameOf(const ConverterEntry& type)
{
    std::string name = DashedName(type.name);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name + ".csv";
}

// The added "/" makes the last part count as a parent too: "a/b" becomes "a/b/", for which "a" and
// "a/b" are made.
bool MakeDirectory(const std::string& dir, std::string& error) { return MakeParentDirectories(dir + "/", error); }

// What path is without following a link: 'd' a directory, 'f' a regular
// file, 'l' a symbolic link, '-' nothing, '?' anything else.
char KindOf(const std::string& path)
{
    struct stat st{};
    // lstat looks at the link itself, where stat would report what it points to.
    if (lstat(path.c_str(), &st) != 0) return '-';
    return S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : '?';
}

// A folder inside DIR that must be a real directory.
bool RealDirectory(const std::string& path, std::string& error)
{
    const char kind = KindOf(path);
    if (kind == 'd') return true;
    error = "\"" + path + "\" is " +
            (kind == 'l' ? std::string("a symbolic link") : kind == '-' ? "missing" : "not a directory") +
            "; backups are read and written only inside the backup directory";
    return false;
}

// Reads a whole regular file without following a link. False with error.
bool ReadPlainFile(const std::string& path, std::string& out, std::string& error)
{
    // O_NOFOLLOW guards the last part of the path only; the folders above it are checked by
    // RealDirectory or Generations. The kind is asked of the open descriptor, not of the path, so
    // the file that is checked is the file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // With O_NOFOLLOW, a link as the last part makes open fail with ELOOP. errno is read here,
        // before another call can change it.
        const bool link = fd < 0 && errno == ELOOP;
        error = "cannot read \"" + path + "\": " +
                (link ? std::string("a symbolic link, not followed inside the backup directory")
                      : fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    out.clear();
    char buffer[65536];
    // A read may return less than the buffer holds, so only 0 ends the file; a read interrupted by
    // a signal is tried again.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read \"" + path + "\": " + std::strerror(errno);
            close(fd);
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// The generations in a scale's backup folder, oldest first.
std::vector<std::string> Generations(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // A time of 8 digits, T, 6 digits and Z has 16 characters with the T at index 8; a
            // suffix such as "-2" only makes it longer. Folders still being written begin with a
            // dot and fail the test, as do files and links. Since BackupScale prunes from this
            // list, whatever else lies in the folder is left alone.
            if (name.size() >= 16 && name[0] >= '0' && name[0] <= '9' && name[8] == 'T' &&
                KindOf(dir + "/" + name) == 'd')
                out.push_back(name);
        }
        closedir(d);
    }
    // The names are UTC times of fixed width, so the order of the text is the order of time; a
    // name with "-2" comes right after the plain one.
    std::sort(out.begin(), out.end());
    return out;
}

// Removes a generation folder and the plain files in it.
void RemoveGeneration(const std::string& dir)
{
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlinkat(dirfd(d), e->d_name, 0);
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The name of a new generation: the time, made unique among those there.
std::string GenerationName(const std::string& dir)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    std::string name = text;
    // Anything under the name counts as taken, a link or a file too. A second backup within the
    // same second gets "-2", the next one "-3".
    for (int n = 2; KindOf(dir + "/" + name) != '-'; ++n) name = std::string(text) + "-" + std::to_string(n);
    return name;
}

// One CSV row (RFC 4180) of a record's push-form columns, as pull writes it.
std::string CsvRecord(const std::vector<std::string_view>& columns) { return CsvRow(columns); }

// The rows of a CSV text. False with error naming the row at fault.
bool CsvRows(const std::string& text, std::vector<std::vector<std::string>>& rows, std::string& error)
{
    rows.clear();
    // row counts rows, not lines of the text, because a quoted field may hold line breaks.
    size_t i = 0, row = 1;
    while (i < text.size()) {
        std::vector<std::string> fields(1);
        bool end = false;
        while (!end) {
            std::string& field = fields.back();
            if (i < text.size() && text[i] == '"') {
                // Inside quotes, commas and line breaks are plain text and a doubled quote is one
                // quote. The field "b,""c""" reads as b,"c": each pair adds a quote, and the
                // single one at the end closes the field.
                for (++i;; ++i) {
                    if (i >= text.size()) {
                        error = "row " + std::to_string(row) + ": a quoted field without its closing quote";
                        return false;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i];
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
            }
            // A row ends at LF, CR, CRLF or the end of the text, so the last row needs no line
            // break. After a closing quote only such an end or a comma may follow.
            if (i >= text.size() || text[i] == '\n' || text[i] == '\r') {
                if (i < text.size() && text[i] == '\r') ++i;
                if (i < text.size() && text[i] == '\n') ++i;
                end = true;
            } else if (text[i] == ',') {
                ++i;
                // A new field is opened at once, so a trailing comma counts: "a," gives "a" and an
                // empty field.
                fields.emplace_back();
            } else {
                error = "row " + std::to_string(row) + ": text after a quoted field";
                return false;
            }
        }
        // A row of one empty field is a blank line: it is dropped, but still counted for the
        // messages.
        if (!(fields.size() == 1 && fields[0].empty())) rows.push_back(std::move(fields));
        ++row;
    }
    return true;
}

// A delimiter that no field of any row holds, for the push form.
std::string FreeDelimiter(const std::vector<std::vector<std::string>>& rows)
{
    // The push form has no quoting, so a delimiter inside a field would split it in two. With a
    // field "1,5;2" both "," and ";" are out and the tab is tried next.
    const auto free = [&](const std::string& d) {
        for (const auto& r : rows)
            for (const std::string& f : r)
                if (f.find(d) != std::string::npos) return false;
        return true;
    };
    for (const char* d : {",", ";", "\t", "|", "\x1f"})
        if (free(d)) return d;
    std::string d = "\x1f\x1e";
    while (!free(d)) d += "\x1f";
    return d;
}

// Works in a hidden folder beside the finished generations: one file per type, then the manifest,
// then the rename that makes the generation visible, and last the removal of old ones. A return
// before the rename removes the hidden folder through Cleanup and leaves the earlier generations
// untouched.
Outcome BackupScale(const LineSpec& line, const std::string& dir, int keep, const FleetSettings& fleet,
                    const std::function<void(uint64_t)>& progress)
{
    ScaleSession scale(line);
    std::string why;
    // The scale is opened before anything is made on disk, so one that cannot be reached leaves no
    // empty folder behind.
    if (!OpenScale(scale, true, fleet, why)) return {false, why};
    const std::string target = ScaleDirectory(dir, line);
    // EEXIST is let through, as another process may have made the folder since the test;
    // RealDirectory then checks what is there, and refuses a link.
    if (KindOf(target) == '-' && mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        return {false, "cannot make the directory \"" + target + "\": " + std::strerror(errno)};
    if (!RealDirectory(target, why)) return {false, why};
    // The folder is made inside target, so the later rename stays within one file system. mkdtemp
    // writes the final name over the X's in partial itself, which is why Cleanup takes its copy
    // afterwards. It also makes the folder accessible to its owner only, and the rename keeps that
    // mode.
    std::string partial = target + "/.partial-XXXXXX";
    if (mkdtemp(partial.data()) == nullptr)
        return {false, "cannot make a directory in \"" + target + "\": " + std::strerror(errno)};
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            if (!path.empty()) RemoveGeneration(path);
        }
    } cleanup{partial};

    nlohmann::json files = nlohmann::json::array();
    size_t count = 0;
    const ConverterEntry* types = Converters(count);
    uint64_t records = 0, typesWithRecords = 0;
    // Texts may hold any printable character: the records are read with a
    // control character between the fields.
    const std::string delimiter = "\x1f";
    for (size_t t = 0; t < count; ++t) {
        const ConverterEntry& type = types[t];
        // Such types are left out here, and restore refuses them both in a manifest and in
        // --only-types.
        if (type.memory) continue;
        const std::string path = partial + "/" + FileNameOf(type);
        OutputFile file;
        if (!file.Open(path, why)) return {false, why};
        Sha256Stream digest;
        std::string text;
        bool written = true;
        const int64_t n = PullRecords(
            scale, type, 0, LargestKey(type), delimiter,
            [&](std::string_view record) {
                // After a failed write the session is cancelled, and records that still arrive are
                // dropped.
                if (!written) return;
                text = CsvRecord(client::SplitFields(*type.type, record, delimiter, true));
                // The digest is taken over the very bytes written, so the file need not be read
                // again; CheckBackup computes it over the whole file.
                digest.Add(text);
                written = file.Write(text);
                if (!written) scale.Cancel();
            },
            [&](uint64_t done, uint64_t) { progress(records + done); }, why);
        // Asked before n: the cancelled reading may fail as well, and its message would hide the
        // write error that caused it.
        if (!written) return {false, file.WriteError()};
        if (n < 0) return {false, std::string("reading the ") + type.name + " records: " + why};
        if (!file.Commit(why)) return {false, why};
        records += static_cast<uint64_t>(n);
        typesWithRecords += n > 0 ? 1 : 0;
        // A type without records is listed as well, with 0, so that restore can empty it; a type
        // missing from the list is left as it is on the scale.
        files.push_back({{"file", FileNameOf(type)},
                         {"type", type.name},
                         {"type_code", type.typeCode},
                         {"records", n},
                         {"sha256", Hex(digest.Finish())}});
    }
    nlohmann::json manifest = {{"scale", line.Label()},
                               {"address", line.Address()},
                               {"scale_type", scale.ScaleType()},
                               {"time", UtcNow()},
                               {"format", "csv"},
                               {"files", files}};
    OutputFile out;
    if (!out.Open(partial + "/" + kManifest, why) || !out.Write(manifest.dump(2) + "\n"))
        return {false, why.empty() ? out.WriteError() : why};
    if (!out.Commit(why)) return {false, why};
    // The name is chosen only now, after the reading, so it tells when the backup was completed,
    // not when it began.
    const std::string generation = GenerationName(target);
    if (rename(partial.c_str(), (target + "/" + generation).c_str()) != 0)
        return {false, "cannot rename \"" + partial + "\": " + std::strerror(errno)};
    // The folder has left its hidden name, so there is nothing more for Cleanup to remove.
    cleanup.path.clear();
    const std::vector<std::string> all = Generations(target);
    // The list is oldest first and holds the new generation too. With 9 generations and a keep of
    // 7 the indexes 0 and 1 go. The sum on the left avoids all.size() - keep, which as an unsigned
    // number would wrap around when there are fewer than keep.
    for (size_t i = 0; i + static_cast<size_t>(keep) < all.size(); ++i) RemoveGeneration(target + "/" + all[i]);
    return {true, Plural(records, "record") + " of " + Plural(typesWithRecords, "type") + " to " + target + "/" +
                      generation};
}

}  // namespace

int BackupCommand(int argc, char** argv)
{
    Arguments args("backup", kBackupUsage);
    LineOptions options;
    std::string keepText = "7";
    args.Option("--keep", &keepText, "keep the newest N complete generations of each scale\n(default 7)", "N");
    options.AddTo(args);
    // A result of 0 or more ends the command with that exit code; below 0 it goes on. Resolve
    // follows the same rule.
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    int64_t keep = 0;
    // At least 1, because the pruning counts the generation just written: a keep of 0 would remove
    // it as well. The upper bound keeps the cast to int below in range.
    if (!ParseNumber(keepText, 1, 100000, keep)) return args.UsageError("--keep is a number from 1");
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const std::string dir = args.Positionals()[0];
    std::string error;
    // Made once, before the scales are worked on; BackupScale makes only the one level below it.
    if (!MakeDirectory(dir, error)) {
        PrintError("backup", error.c_str());
        return 1;
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("backup", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) {
        return BackupScale(line, dir, static_cast<int>(keep), options.fleet,
                           [&](uint64_t done) { board.Update(row, done, 0); });
    });
}

namespace {

// One file of a backup, read and checked, ready for PushRecords. The type is only pointed to, not
// owned. The lines mean something only together with their delimiter, as each file may have
// another.
struct BackupFile {
    const ConverterEntry* type = nullptr;
    std::string path, delimiter;
    std::vector<std::string> lines;  // in the push form, at delimiter
};

// Reads and checks the manifest and every file it lists (or of the types
// only names, when not empty). False with error.
bool CheckBackup(const std::string& dir, const std::set<int>& only, int& scaleType, std::vector<BackupFile>& out,
                 std::string& error)
{
    // Reads every wanted file into memory and checks it there, so that a damaged backup is found
    // before the scale is touched, not after some of its types were emptied. On failure out may
    // already hold the files that passed.
    const std::string path = dir + "/" + kManifest;
    std::string text;
    if (!ReadPlainFile(path, text, error)) {
        error = "no backup in \"" + dir + "\": " + error;
        return false;
    }
    // Collects the types listed, those passed over by only included; it serves to find doubles
    // and, at the end, types asked for but not in the backup.
    std::set<int> seen;
    // A missing entry or one of the wrong kind makes at() or get() throw; the handler turns that
    // into a message about the manifest.
    try {
        const nlohmann::json manifest = nlohmann::json::parse(text);
        scaleType = manifest.at("scale_type").get<int>();
        // Without the entry "format" the default is empty and the files are read as plain lines.
        const bool csv = manifest.value("format", "") == "csv";
        for (const auto& f : manifest.at("files")) {
            BackupFile file;
            const std::string name = f.at("file").get<std::string>();
            // A name with "/" or a leading dot, ".." among them, could lead out of the directory
            // or to a hidden file.
            if (name.find('/') != std::string::npos || name.empty() || name[0] == '.') {
                error = path + ": the file name \"" + name + "\" is not a file of this directory";
                return false;
            }
            // The type is found by its code; the type's name in the manifest and the file's name
            // play no part in it.
            file.type = FindRecordType(std::to_string(f.at("type_code").get<int>()));
            if (file.type == nullptr || file.type->memory) {
                error = path + ": " + name + " has an unknown record type";
                return false;
            }
            // Restore empties a type before writing each of its files, so a second file of the
            // same type would wipe out what the first had written.
            if (!seen.insert(file.type->typeCode).second) {
                error = path + ": lists two files of the type " + file.type->name + " (" + name +
                        "); not a backup this program wrote";
                return false;
            }
            // Skipped before the file is read, so a missing or damaged file of a type not asked
            // for does not stop the restore.
            if (!only.empty() && only.count(file.type->typeCode) == 0) continue;
            file.path = dir + "/" + name;
            std::string data;
            if (!ReadPlainFile(file.path, data, error)) return false;
            const std::string hex = Hex(Sha256(data));
            if (hex != f.at("sha256").get<std::string>()) {
                error = file.path + " does not match the manifest (SHA-256 " + hex + ", the manifest says " +
                        f.at("sha256").get<std::string>() + ")";
                return false;
            }
            // Rows of columns (CSV), or lines at "," (backups before CSV).
            std::vector<std::vector<std::string>> rows;
            if (csv) {
                if (!CsvRows(data, rows, error)) {
                    error = file.path + ": " + error;
                    return false;
                }
                file.delimiter = FreeDelimiter(rows);
                for (const auto& r : rows) {
                    std::string joined;
                    // The quotes are gone by now; the fields are joined bare, at a delimiter that
                    // FreeDelimiter found in none of them.
                    for (size_t i = 0; i < r.size(); ++i) joined += (i > 0 ? file.delimiter : "") + r[i];
                    file.lines.push_back(std::move(joined));
                }
            } else {
                file.delimiter = ",";
                // Lines may end in LF or CRLF, and empty ones are skipped. Without a final LF, end
                // becomes the size of the data and at goes one past it, which ends the loop.
                for (size_t at = 0; at < data.size();) {
                    size_t end = data.find('\n', at);
                    if (end == std::string::npos) end = data.size();
                    std::string l = data.substr(at, end - at);
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    if (!l.empty()) file.lines.push_back(std::move(l));
                    at = end + 1;
                }
            }
            std::string why;
            for (size_t i = 0; i < file.lines.size(); ++i)
                if (!CheckRecordLine(*file.type, file.lines[i], file.delimiter, false, why)) {
                    // The number counts records from 1, not lines of the file: a quoted field with
                    // a line break in it makes the two differ.
                    error = file.path + ":" + std::to_string(i + 1) + ": " + why;
                    return false;
                }
            const uint64_t records = f.at("records").get<uint64_t>();
            // The digest vouches for the bytes; the count also shows that they were split into as
            // many records as the backup wrote.
            if (file.lines.size() != records) {
                error = file.path + " holds " + Plural(file.lines.size(), "record") + ", the manifest says " +
                        std::to_string(records);
                return false;
            }
            out.push_back(std::move(file));
        }
    } catch (const nlohmann::json::exception& e) {
        error = path + ": not a backup manifest (" + e.what() + ")";
        return false;
    }
    for (int code : only)
        if (seen.count(code) == 0) {
            // The result is not null here: the codes in only were themselves found through
            // FindRecordType.
            error = "the backup in \"" + dir + "\" has no file of the type " + FindRecordType(std::to_string(code))->name;
            return false;
        }
    return true;
}

// The generation to restore from DIR for the line. False with error.
bool FindGeneration(const std::string& given, const LineSpec& line, const std::string& generation, std::string& dir,
                    std::string& error)
{
    // Takes the three forms DIR may have, in turn: a generation itself, a scale's folder, or the
    // directory above the scales' folders. A generation's name given by the user rules out the
    // first.
    dir = given;
    if (KindOf(dir + "/" + kManifest) != '-' && generation.empty()) return true;
    // With neither a generation nor a manifest in it, DIR is taken for the directory given to
    // backup, and the scale's folder is looked for below it. A link there is refused at once,
    // since opendir would follow it. A missing folder goes on and ends in one of the messages
    // below.
    if (Generations(dir).empty() && KindOf(dir + "/" + kManifest) == '-') {
        dir = ScaleDirectory(given, line);
        if (KindOf(dir) == 'l') return RealDirectory(dir, error);
    }
    if (!generation.empty()) {
        // The name is joined to the path, so it has to be a single plain part: no "/", and no
        // leading dot, which also excludes "..".
        if (generation.find('/') != std::string::npos || generation[0] == '.') {
            error = "\"" + generation + "\" is not a generation's name";
            return false;
        }
        dir += "/" + generation;
        return RealDirectory(dir, error);
    }
    if (KindOf(dir + "/" + kManifest) != '-') return true;  // a backup from before generations
    const std::vector<std::string> all = Generations(dir);
    if (all.empty()) {
        error = "no backup in \"" + dir + "\": no generation and no " + kManifest;
        return false;
    }
    // The list is sorted oldest first, so the last one is the newest; Generations has already made
    // sure that it is a real directory.
    dir += "/" + all.back();
    return true;
}

}  // namespace

int RestoreCommand(int argc, char** argv)
{
    Arguments args("restore", kRestoreUsage);
    LineOptions options;
    bool anyType = false, dryRun = false;
    std::string generation, onlyTypes, statePath;
    args.Flag("--any-type", &anyType, "restore onto a scale of another scale type than the\nbackup's");
    args.Option("--generation", &generation, "the generation to restore (default: the newest)", "NAME");
    args.Option("--only-types", &onlyTypes, "restore only these types (names or codes, at \",\")", "LIST");
    args.Flag("--dry-run", &dryRun, "tell what would be deleted and written; change nothing");
    AddStateOption(args, statePath);
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    std::set<int> only;
    // Going on while at equals the size makes a trailing comma yield an empty name, which is
    // looked up like the others instead of being dropped. For "1,5" the names start at 0 and 2; at
    // then becomes 4 and the loop ends.
    for (size_t at = 0; !onlyTypes.empty() && at <= onlyTypes.size();) {
        size_t end = onlyTypes.find(',', at);
        if (end == std::string::npos) end = onlyTypes.size();
        const ConverterEntry* t = FindRecordType(onlyTypes.substr(at, end - at));
        if (t == nullptr || t->memory)
            return args.UsageError("--only-types: \"" + onlyTypes.substr(at, end - at) + "\" is not a master type");
        only.insert(t->typeCode);
        at = end + 1;
    }
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    if (options.lines.size() != 1)
        return args.UsageError("restore writes to one scale: " + std::to_string(options.lines.size()) +
                               " are selected (use --only)");
    const LineSpec& line = options.lines[0];
    std::string dir, error;
    int scaleType = 0;
    std::vector<BackupFile> files;
    // The files are checked only when a directory was found, and both steps come before the state
    // store or the scale is touched.
    if (!FindGeneration(args.Positionals()[0], line, generation, dir, error) ||
        !CheckBackup(dir, only, scaleType, files, error)) {
        PrintError("restore", error.c_str());
        return 1;
    }
    // The digests must be forgotten before the first record is changed: if the restore breaks off
    // halfway, the next sync then finds these types unknown instead of relying on what the scale
    // held before. This also comes before the scale is opened, so a restore refused there has
    // already forgotten them. A dry run changes nothing here either.
    if (!dryRun && !MarkState(
                       statePath, options.lines,
                       [&](StateStore& state, const std::string& address, std::string& why) {
                           for (const BackupFile& f : files)
                               if (!state.Forget(address, f.type->typeCode, why)) return false;
                           return true;
                       },
                       error)) {
        PrintError("restore", error.c_str());
        return 1;
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("restore", options.lines, board, options.fleet, [&](const LineSpec& l, size_t row) -> Outcome {
        ScaleSession scale(l);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        // Tested before the dry run as well, so that a dry run reports the same refusal as the
        // real one.
        if (scale.ScaleType() != scaleType && !anyType)
            return {false, "the backup is of scale type " + std::to_string(scaleType) + ", the scale is of type " +
                               std::to_string(scale.ScaleType()) + " (--any-type restores anyway)"};
        if (dryRun) {
            std::string plan;
            for (const BackupFile& f : files) {
                // The records are read only to be counted: the callback drops them and the result
                // is their number.
                const int64_t held =
                    PullRecords(scale, *f.type, 0, LargestKey(*f.type), "\x1f", [](std::string_view) {}, nullptr, why);
                if (held < 0) return {false, std::string("reading the ") + f.type->name + " records: " + why};
                plan += std::string(plan.empty() ? "" : "; ") + f.type->name + ": would delete " +
                        std::to_string(held) + ", write " + std::to_string(f.lines.size());
            }
            return {true, "dry run from " + dir + ": " + plan + "; nothing changed"};
        }
        uint64_t done = 0;
        // One type at a time is emptied and written, and the first failure ends the restore. Types
        // already done stay restored, those after it are untouched, and the one at hand is left
        // with the records acknowledged so far, whose number the message gives.
        for (const BackupFile& f : files) {
            // Deleting first is what makes the scale equal to the backup: records that the backup
            // does not have would otherwise survive, and an empty file would change nothing.
            if (!DeleteAllRecords(scale, *f.type, why)) return {false, why};
            PushCount count;
            if (!PushRecords(scale, *f.type, FromLines(f.lines), f.delimiter,
                             [&](uint64_t acknowledged, uint64_t) { board.Update(row, done + acknowledged, 0); },
                             count, why))
                return {false, f.path + ": " + why + "; " + std::to_string(count.acknowledged) + " of " +
                                   Plural(f.lines.size(), std::string(f.type->name) + " record") + " written"};
            done += count.acknowledged;
        }
        return {true, Plural(done, "record") + " of " + Plural(files.size(), "type") + " restored from " + dir};
    });
}

}  // namespace scalelink::tool
