// Master data to, from and off a scale for the subcommands: the client
// layer's push, pull and delete on the program's sessions and type entries,
// with a stop by Ctrl-C told as "interrupted".
#pragma once

#include "client/master_data.h"
#include "input/converter_table.h"
#include "scale/scale_session.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace scalelink::tool {

using client::FromLines;
using client::ProgressFn;
using client::PushCount;
using client::RecordSource;

inline uint32_t RecordKey(const ConverterEntry& type, const unsigned char* record)
{
    return client::RecordKey(*type.type, record);
}
inline size_t RecordsPerRequest(const ConverterEntry& type) { return client::RecordsPerRequest(*type.type); }

bool PushRecords(client::Session& scale, const ConverterEntry& type, const RecordSource& next,
                 const std::string& delimiter, const ProgressFn& progress, PushCount& count, std::string& error);

bool PushConverted(client::Session& scale, const ConverterEntry& type, std::span<const unsigned char> records,
                   const ProgressFn& progress, PushCount& count, std::string& error);

// Each record goes to sink in the form push reads.
int64_t PullRecords(client::Session& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                    const std::string& delimiter, const std::function<void(std::string_view)>& sink,
                    const ProgressFn& progress, std::string& error);

int64_t DeleteRecords(client::Session& scale, const ConverterEntry& type, uint32_t from, uint32_t to,
                      const ProgressFn& progress, std::string& error, uint64_t* deleted = nullptr);

bool DeleteAllRecords(client::Session& scale, const ConverterEntry& type, std::string& error);

// A client message in the program's words: a cancel by Ctrl-C is an
// interruption.
std::string ProgramWords(std::string why);

}  // namespace scalelink::tool
