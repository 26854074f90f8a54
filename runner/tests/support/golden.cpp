/*
 * Masks the varying parts of program output and compares text with stored golden files;
 * expect_golden compares exactly what it is given, so callers with varying output normalize it
 * first.
 */
#include "support/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace test_support {

std::string normalize(const std::string& text) {
    // Compiled once, on the first call. Each rule works on the previous one's result, so "thread
    // 'a' (71)" becomes "thread 'a' (TID)".
    static const std::pair<std::regex, const char*> RULES[] = {
        {std::regex(R"(finished in [0-9]+\.[0-9]{2}s)"), "finished in N.NNs"},
        {std::regex(R"( <[0-9]+\.[0-9]{3}s>)"), " <N.NNNs>"},
        {std::regex(R"("exec_time": [0-9]+(\.[0-9]+)?)"), "\"exec_time\": N"},
        {std::regex(R"( time="[0-9]+(\.[0-9]+)?")"), " time=\"N\""},
        {std::regex(R"((thread '[^'\n]*') \([0-9]+\))"), "$1 (TID)"},
    };
    std::string out = text;
    for (const auto& [pattern, replacement] : RULES) {
        out = std::regex_replace(out, pattern, replacement);
    }
    return out;
}

// A file that cannot be opened reads as an empty string, which is why expect_golden probes for
// existence first.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(TEST_GOLDEN_DIR) + "/" + name;
    const char* update = std::getenv("UPDATE_GOLDENS");
    // Only the exact value 1 rewrites; nothing is compared then.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        return;
    }
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "missing golden file " << path
                              << " (run with UPDATE_GOLDENS=1 to create it)";
    EXPECT_EQ(read_file(path), actual) << "golden file " << path;
}

}  // namespace test_support
