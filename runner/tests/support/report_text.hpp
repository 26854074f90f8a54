#pragma once

#include <regex>
#include <string>
#include <vector>

namespace test_support {

// The line the first failure notice of a process ends with while BACKTRACE is unset.
inline const std::string HINT =
    "note: run with `BACKTRACE=1` environment variable to display a backtrace\n";

// The text between a check's block heading in a report's results section and the next block or
// section.
inline std::string block_of(const std::string& out, const std::string& check) {
    const std::string heading = "---- " + check + " stdout ----\n";
    const auto start = out.find(heading);
    if (start == std::string::npos) {
        return "(no block for " + check + ")";
    }
    const auto body = start + heading.size();
    auto end = out.find("\n---- ", body);
    const auto section = out.find("\n\nfailures:\n", body);
    if (end == std::string::npos || (section != std::string::npos && section < end)) {
        end = section;
    }
    return out.substr(body, end - body);
}

// The names of a stack trace's entries, in order.
inline std::vector<std::string> entry_names(const std::string& trace) {
    static const std::regex ENTRY(R"(\n +[0-9]+: (?: *0x[0-9a-f]+ - )?([^\n]*))");
    std::vector<std::string> names;
    for (std::sregex_iterator it(trace.begin(), trace.end(), ENTRY), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

}  // namespace test_support
