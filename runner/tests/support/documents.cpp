/*
 * Hands text to the outside tools xmllint and jq through scratch files and a shell command, then
 * turns the tool's exit status into a test expectation or a value for the caller.
 */
#include "support/documents.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/golden.hpp"

namespace test_support {

namespace {

// Named after the process too: test programs run side by side, and so may other builds' tests.
std::string scratch_file(const std::string& name, const std::string& content) {
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // The stream flushes and closes as it goes out of scope here, so the tool started next reads
    // the complete text.
    return path;
}

}  // namespace

void expect_valid_junit(const std::string& document, const std::string& name) {
    const std::string path = scratch_file(name + ".xml", document);
    const std::string command = "xmllint --noout --schema " + std::string(TEST_SOURCE_DIR) +
                                "/runner/tests/data/junit-10.xsd " + path + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << document;
    std::remove(path.c_str());
}

// The filter stands between single quotes in the shell command, so it must not contain one itself.
std::string run_jq(const std::string& lines, const std::string& filter, int& status) {
    const std::string input = scratch_file("jq_input.txt", lines);
    const std::string output = input + ".out";
    const std::string command =
        "jq -R -j '" + filter + "' " + input + " > " + output + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    // The raw value is a wait status: exit code 5 arrives as 1280 and is unpacked to 5. A failed
    // or signal-ended shell gives -1.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::string result = read_file(output);
    std::remove(input.c_str());
    std::remove(output.c_str());
    return result;
}

}  // namespace test_support
