// What every front end's tests share: the table of bad lines and the
// messages they give (tests/data/bad_lines.tsv), and one valid line of each
// master type made from the catalogue's fields.
#pragma once

#include <string>
#include <vector>

namespace scalelink::test {

struct BadLine {
    std::string type;     // record type name
    std::string line;     // the line, its \xHH escapes turned into bytes
    std::string message;  // what the refusal says
};

// The rows of tests/data/bad_lines.tsv.
std::vector<BadLine> BadLines();

// A line of the master type with code typeCode that every check passes,
// with a distinct value in each field so that swapped fields show; key is
// its key.
std::string SampleLine(int typeCode, unsigned key, const std::string& delimiter = ",");

}  // namespace scalelink::test
