// Helpers of the batch file tests: temporary files, packet files built from
// text lines, and the header of a sent packet.
#pragma once

#include "records/byte_order.h"
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scalelink::test {

// A file below a directory of its own in the temporary directory, removed
// with the directory when the fixture ends.
class TempDir {
public:
    TempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "scalelink_batch_";
        if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        return file.string();
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string SamplePath(const std::string& name)
{
    return std::string(SCALELINK_SOURCE_DIR) + "/samples/" + name;
}

// The lines of a text: line feeds end lines, "\r" before them is dropped,
// empty lines are left out.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// One packet of a packet file: the command's 8 bytes, then the records.
inline void AppendPacket(std::string& file, const CMDHEADER& command, const std::vector<sim::Bytes>& records)
{
    unsigned char header[8];
    header[0] = command.byLead;
    StoreU16(header + 1, command.wType);
    StoreU16(header + 3, command.wCtrl);
    StoreU16(header + 5, command.wParam);
    header[7] = command.byParam;
    file.append(reinterpret_cast<const char*>(header), sizeof header);
    for (const sim::Bytes& r : records) file.append(reinterpret_cast<const char*>(r.data()), r.size());
}

// Header fields of a packet as the simulator received it.
inline uint16_t PacketCount(const sim::Bytes& p) { return LoadU16(p.data() + 3); }
inline uint16_t PacketType(const sim::Bytes& p) { return LoadU16(p.data() + 8); }
inline uint16_t PacketCtrl(const sim::Bytes& p) { return LoadU16(p.data() + 10); }

}  // namespace scalelink::test
