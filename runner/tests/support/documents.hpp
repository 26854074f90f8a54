#pragma once

#include <string>

namespace test_support {

// Validates a JUnit document against runner/tests/data/junit-10.xsd with xmllint; `name` names
// the scratch file. Fails the current test when the document is invalid.
void expect_valid_junit(const std::string& document, const std::string& name);

// Runs jq (with -R, so each line of `lines` is one raw input) with `filter` over the text and
// returns what it wrote; the exit status goes to `status`. `fromjson` in the filter fails on
// any line that is not one JSON value.
std::string run_jq(const std::string& lines, const std::string& filter, int& status);

}  // namespace test_support
