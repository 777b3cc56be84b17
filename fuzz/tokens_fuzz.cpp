// CTokenList and ReplaceString on random texts and delimiters.
//
// Input: delimiter, find, replacement, then the text.
// Checked: the fields are views inside the text and, joined with the
// delimiter, give the text back; no field holds the delimiter; ReplaceString
// agrees with a reference written another way.
#include "fuzz_support.h"
#include "records/token_list.h"

#include <scalelink/scalelink.h>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

// The replacement written as a rewrite of the rest of the text: the search
// resumes at the start of each inserted replacement, or after it when the
// replacement itself holds find (the one case where resuming there would
// never end).
std::string Reference(const std::string& text, const std::string& find, const std::string& replacement)
{
    if (find.empty()) return text;
    const bool resumeAfter = replacement.find(find) != std::string::npos;
    std::string done;
    std::string rest = text;
    for (size_t hit; (hit = rest.find(find)) != std::string::npos;) {
        done.append(rest, 0, hit);
        if (resumeAfter) {
            done += replacement;
            rest.erase(0, hit + find.size());
        } else {
            rest = replacement + rest.substr(hit + find.size());
        }
    }
    return done + rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const std::string delimiter = in.ShortString(4);
    const std::string find = in.ShortString(4);
    const std::string replacement = in.ShortString(8);
    const std::string text = in.Rest();
    const Exact exact(text);

    const std::string_view view(exact.text() != nullptr ? exact.text() : "", text.size());
    CTokenList list(view, delimiter);
    if (delimiter.empty()) {
        FUZZ_CHECK(list.Count() == 1 && list.Field(0) == view);
    } else {
        std::string joined;
        for (int i = 0; i < list.Count(); ++i) {
            const std::string_view field = list.Field(i);
            FUZZ_CHECK(field.empty() || (field.data() >= view.data() && field.data() + field.size() <= view.data() + view.size()));
            FUZZ_CHECK(field.find(delimiter) == std::string_view::npos);
            if (i > 0) joined += delimiter;
            joined += field;
        }
        // An empty text may give no field at all.
        FUZZ_CHECK(joined == text);
    }
    FUZZ_CHECK(list.Field(-1).empty() && list.Field(list.Count()).empty());

    FUZZ_CHECK(ReplaceString(text, find, replacement) == Reference(text, find, replacement));
    return 0;
}
