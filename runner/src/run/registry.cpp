#include "run/registry.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

namespace {

// Filled while the program starts, by the registrations that TARNWICK_CHECK places in each file,
// in whatever order the files' initialisers run; only read once main has begun.
std::vector<const CheckDescriptor*>& registry() {
    static std::vector<const CheckDescriptor*> rows;
    return rows;
}

std::string position_text(const CheckDescriptor& check) {
    return std::string(check.source_path) + ':' + std::to_string(check.start_line) + ':' +
           std::to_string(check.start_col);
}

}  // namespace

void detail::register_check(const CheckDescriptor& row) {
    registry().push_back(&row);
}

std::vector<const CheckDescriptor*> registered_checks() {
    std::vector<const CheckDescriptor*> rows = registry();
    std::ranges::stable_sort(rows, {}, &CheckDescriptor::name);
    return rows;
}

std::vector<std::string> duplicate_name_errors(std::span<const CheckDescriptor* const> table) {
    std::vector<const CheckDescriptor*> by_name(table.begin(), table.end());
    // Tables mostly come in name order already (the registered checks always do): then one
    // pass over the names is all it takes.
    if (!std::ranges::is_sorted(by_name, {}, &CheckDescriptor::name)) {
        std::ranges::sort(by_name, {}, &CheckDescriptor::name);
    }

    std::vector<std::string> errors;
    for (std::size_t first = 0; first < by_name.size();) {
        std::size_t end = first + 1;
        while (end < by_name.size() && by_name[end]->name == by_name[first]->name) {
            ++end;
        }
        if (end - first > 1) {
            // By position within a name, so that the error reads the same whatever order the
            // program's files registered their checks in.
            std::ranges::sort(by_name.begin() + static_cast<std::ptrdiff_t>(first),
                              by_name.begin() + static_cast<std::ptrdiff_t>(end), {},
                              [](const CheckDescriptor* check) {
                                  return std::tuple(check->source_path, check->start_line,
                                                    check->start_col);
                              });
            std::string line = "error: " + std::to_string(end - first) + " checks are named " +
                               quoted(by_name[first]->name) + ":";
            for (std::size_t i = first; i < end; ++i) {
                line += i == first ? " " : ", ";
                line += position_text(*by_name[i]);
            }
            errors.push_back(line + "\n");
        }
        first = end;
    }
    return errors;
}

}  // namespace tarnwick::runner
