#pragma once

#include <string>

namespace test_support {

// Replaces what differs from run to run and nothing else: durations ("finished in 0.01s",
// " <0.002s>", JSON "exec_time" numbers, JUnit time attributes) and thread ids in notices.
std::string normalize(const std::string& text);

// Compares `actual` with the golden file runner/tests/golden/<name>. With UPDATE_GOLDENS=1 in
// the environment the file is rewritten instead, for a reviewed diff.
void expect_golden(const std::string& name, const std::string& actual);

std::string read_file(const std::string& path);

}  // namespace test_support
