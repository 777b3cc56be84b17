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
#include "output/text_lines.h"
#include "scale/master_data.h"
#include "state/sha256.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace scalelink::tool {
namespace {

const char kBackupUsage[] =
    "usage: scalelink backup DIR [OPTIONS]\n"
    "\n"
    "Reads every master-data table of each scale and writes, in DIR/NAME/ (the\n"
    "scale's fleet name, else ADDRESS_PORT), one file per type that holds\n"
    "records, in the form push and restore read (TYPE.txt, e.g. plu.txt,\n"
    "extra-text.txt), and manifest.json: scale type, time, and each file's type,\n"
    "record count and SHA-256. Each file appears only once complete, the\n"
    "manifest last.";

const char kRestoreUsage[] =
    "usage: scalelink restore DIR [OPTIONS]\n"
    "\n"
    "Writes a backup to one scale (--line, or --fleet with one scale selected).\n"
    "DIR is the scale's backup directory (holding manifest.json), or the\n"
    "directory backup was given, holding DIR/NAME/. Every file is checked\n"
    "against the manifest (record count and SHA-256) and every line against its\n"
    "type before anything is sent. Each type in the backup is emptied on the\n"
    "scale and written; types the backup has no file for are left alone.";

constexpr char kManifest[] = "manifest.json";

// The directory of a scale's backup under dir.
std::string ScaleDirectory(const std::string& dir, const LineSpec& line)
{
    return dir + "/" + (line.name.empty() ? line.address + "_" + std::to_string(line.port) : line.name);
}

std::string FileNameOf(const ConverterEntry& type)
{
    std::string name = DashedName(type.name);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name + ".txt";
}

bool MakeDirectory(const std::string& dir, std::string& error) { return MakeParentDirectories(dir + "/", error); }

// The SHA-256 of a file, hexadecimal; false with error set.
bool FileDigest(const std::string& path, std::string& hex, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    Sha256Stream digest;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) digest.Add(std::string_view(buffer, static_cast<size_t>(in.gcount())));
    if (in.bad()) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    hex = Hex(digest.Finish());
    return true;
}

Outcome BackupScale(const LineSpec& line, const std::string& dir, const FleetSettings& fleet,
                    const std::function<void(uint64_t)>& progress)
{
    ScaleSession scale(line);
    std::string why;
    if (!OpenScale(scale, true, fleet, why)) return {false, why};
    const std::string target = ScaleDirectory(dir, line);
    if (!MakeDirectory(target, why)) return {false, why};
    nlohmann::json files = nlohmann::json::array();
    size_t count = 0;
    const ConverterEntry* types = Converters(count);
    uint64_t records = 0, typesWithRecords = 0;
    for (size_t t = 0; t < count; ++t) {
        const ConverterEntry& type = types[t];
        if (type.memory) continue;
        const std::string path = target + "/" + FileNameOf(type);
        OutputFile file;
        if (!file.Open(path, why)) return {false, why};
        Sha256Stream digest;
        std::string text, pushLine;
        bool written = true;
        const int64_t n = PullRecords(
            scale, type, 0, LargestKey(type), ",",
            [&](std::string_view record) {
                if (!written) return;
                // Files hold the form push reads, so that a restore stores
                // the same records.
                pushLine.assign(record);
                text.clear();
                AppendLines(text, pushLine, false);
                digest.Add(text);
                written = file.Write(text);
                if (!written) scale.Cancel();
            },
            [&](uint64_t done, uint64_t) { progress(records + done); }, why);
        if (!written) return {false, file.WriteError()};
        if (n < 0) return {false, std::string("reading the ") + type.name + " records: " + why};
        if (n == 0) {
            std::remove(path.c_str());  // a table emptied since an earlier backup
            continue;
        }
        if (!file.Commit(why)) return {false, why};
        records += static_cast<uint64_t>(n);
        ++typesWithRecords;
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
                               {"files", files}};
    OutputFile out;
    if (!out.Open(target + "/" + kManifest, why) || !out.Write(manifest.dump(2) + "\n")) return {false, why.empty() ? out.WriteError() : why};
    if (!out.Commit(why)) return {false, why};
    return {true, Plural(records, "record") + " of " + Plural(typesWithRecords, "type") + " to " + target};
}

}  // namespace

int BackupCommand(int argc, char** argv)
{
    Arguments args("backup", kBackupUsage);
    LineOptions options;
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const std::string dir = args.Positionals()[0];
    std::string error;
    if (!MakeDirectory(dir, error)) {
        PrintError("backup", error.c_str());
        return 1;
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("backup", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) {
        return BackupScale(line, dir, options.fleet, [&](uint64_t done) { board.Update(row, done, 0); });
    });
}

namespace {

struct BackupFile {
    const ConverterEntry* type = nullptr;
    std::string path;
    uint64_t records = 0;
};

// Reads and checks the manifest and every file it lists. False with error.
bool CheckBackup(const std::string& dir, int& scaleType, std::vector<BackupFile>& out, std::string& error)
{
    const std::string path = dir + "/" + kManifest;
    std::ifstream in(path);
    if (!in) {
        error = "no backup in \"" + dir + "\": cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(in);
        scaleType = manifest.at("scale_type").get<int>();
        for (const auto& f : manifest.at("files")) {
            BackupFile file;
            const std::string name = f.at("file").get<std::string>();
            if (name.find('/') != std::string::npos || name.empty() || name[0] == '.') {
                error = path + ": the file name \"" + name + "\" is not a file of this directory";
                return false;
            }
            file.type = FindRecordType(std::to_string(f.at("type_code").get<int>()));
            if (file.type == nullptr || file.type->memory) {
                error = path + ": " + name + " has an unknown record type";
                return false;
            }
            file.path = dir + "/" + name;
            file.records = f.at("records").get<uint64_t>();
            std::string hex;
            if (!FileDigest(file.path, hex, error)) return false;
            if (hex != f.at("sha256").get<std::string>()) {
                error = file.path + " does not match the manifest (SHA-256 " + hex + ", the manifest says " +
                        f.at("sha256").get<std::string>() + ")";
                return false;
            }
            TextFile text;
            uint64_t lines = 0;
            if (!text.Open(file.path, error) || !CheckRecordFile(text, *file.type, ",", false, lines, error)) return false;
            if (lines != file.records) {
                error = file.path + " holds " + Plural(lines, "record") + ", the manifest says " +
                        std::to_string(file.records);
                return false;
            }
            out.push_back(file);
        }
    } catch (const nlohmann::json::exception& e) {
        error = path + ": not a backup manifest (" + e.what() + ")";
        return false;
    }
    return true;
}

}  // namespace

int RestoreCommand(int argc, char** argv)
{
    Arguments args("restore", kRestoreUsage);
    LineOptions options;
    bool anyType = false;
    args.Flag("--any-type", &anyType, "restore onto a scale of another scale type than the\nbackup's");
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    if (options.lines.size() != 1)
        return args.UsageError("restore writes to one scale: " + std::to_string(options.lines.size()) +
                               " are selected (use --only)");
    const LineSpec& line = options.lines[0];
    std::string dir = args.Positionals()[0];
    struct stat st{};
    if (stat((dir + "/" + kManifest).c_str(), &st) != 0) dir = ScaleDirectory(dir, line);
    int scaleType = 0;
    std::vector<BackupFile> files;
    std::string error;
    if (!CheckBackup(dir, scaleType, files, error)) {
        PrintError("restore", error.c_str());
        return 1;
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("restore", options.lines, board, options.fleet, [&](const LineSpec& l, size_t row) -> Outcome {
        ScaleSession scale(l);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        if (scale.ScaleType() != scaleType && !anyType)
            return {false, "the backup is of scale type " + std::to_string(scaleType) + ", the scale is of type " +
                               std::to_string(scale.ScaleType()) + " (--any-type restores anyway)"};
        uint64_t done = 0;
        for (const BackupFile& f : files) {
            TextFile text;
            if (!text.Open(f.path, why)) return {false, why};
            if (!DeleteAllRecords(scale, *f.type, why)) return {false, why};
            LineReader reader(text);
            PushCount count;
            const RecordSource source = [&](std::string_view& record, std::string& readError) {
                if (reader.Next(record)) return true;
                readError = reader.Error();
                return false;
            };
            if (!PushRecords(scale, *f.type, source, ",",
                             [&](uint64_t acknowledged, uint64_t) { board.Update(row, done + acknowledged, 0); },
                             count, why))
                return {false, f.path + ": " + why + "; " + std::to_string(count.acknowledged) + " of " +
                                   Plural(f.records, std::string(f.type->name) + " record") + " written"};
            done += count.acknowledged;
        }
        return {true, Plural(done, "record") + " of " + Plural(files.size(), "type") + " restored from " + dir};
    });
}

}  // namespace scalelink::tool
