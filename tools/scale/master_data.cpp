#include "scale/master_data.h"

namespace scalelink::tool {

std::string ProgramWords(std::string why)
{
    if (why.starts_with("cancelled")) why.replace(0, 9, "interrupted");
    return why;
}

bool PushRecords(client::Session& scale, const ConverterEntry& type, const RecordSource& next,
                 const std::string& delimiter, const ProgressFn& progress, PushCount& count, std::string& error)
{
    const bool ok = client::PushRecords(scale, *type.type, next, delimiter, progress, count, error);
    error = ProgramWords(error);
    return ok;
}

bool PushConverted(client::Session& scale, const ConverterEntry& type, std::span<const unsigned char> records,
                   const ProgressFn& progress, PushCount& count, std::string& error)
{
    const bool ok = client::PushConverted(scale, *type.type, records, progress, count, error);
    error = ProgramWords(error);
    return ok;
}

int64_t PullRecords(client::Session& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const std::function<void(std::string_view)>& sink,
                    const ProgressFn& progress, std::string& error)
{
    const int64_t n = client::PullRecords(
        scale, *type.type, from, to, delimiter,
        [&](std::string_view line, std::span<const unsigned char>) {
            sink(line);
            return true;
        },
        progress, error);
    error = ProgramWords(error);
    return n;
}

int64_t DeleteRecords(client::Session& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error, uint64_t* deleted)
{
    const int64_t n = client::DeleteRecords(scale, *type.type, from, to, progress, error, deleted);
    error = ProgramWords(error);
    return n;
}

bool DeleteAllRecords(client::Session& scale, const ConverterEntry& type, std::string& error)
{
    return client::DeleteAllRecords(scale, *type.type, error);
}

}  // namespace scalelink::tool
