// Reads the program's CSV and JSON Lines output with Python's own readers,
// so that the formats are checked by an implementation other than ours.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace scalelink::test {

// What Python's csv module (strict) or json module reads from path, as JSON;
// a discarded value when Python fails.
inline nlohmann::json ReadWithPython(const std::string& how, const std::string& path)
{
    const std::string script =
        how == "csv" ? "import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', "
                       "encoding='utf-8'), strict=True))))"
                     : "import json,sys; print(json.dumps([json.loads(l) for l in open(sys.argv[1], "
                       "encoding='utf-8')]))";
    const std::string command = "python3 -c \"" + script + "\" '" + path + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << command;
    }
    return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace scalelink::test
