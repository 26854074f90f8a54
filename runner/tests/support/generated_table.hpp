#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/run.hpp"

namespace test_support {

// Runs a table of `count` integration checks that share one body, named by a printf pattern
// taking the check's index (for example "check_%03zu"), for programs that need many checks.
inline void run_generated_table(std::size_t count, const char* name_pattern,
                                tarnwick::runner::CheckBody body, const char* source_path) {
    // Names and rows live for the whole process, as the runner expects of a table.
    static std::vector<std::string> names;
    static std::vector<tarnwick::runner::CheckDescriptor> rows;
    static std::vector<const tarnwick::runner::CheckDescriptor*> table;
    names.resize(count);
    rows.resize(count);
    table.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, name_pattern, i);
        names[i] = name;
        rows[i].name = names[i];
        rows[i].source_path = source_path;
        rows[i].start_line = 1;
        rows[i].kind = tarnwick::runner::CheckKind::Integration;
        rows[i].body = body;
        table[i] = &rows[i];
    }
    tarnwick::runner::run_check_table(table);
}

}  // namespace test_support
