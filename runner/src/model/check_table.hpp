#pragma once

#include <span>
#include <vector>

#include "model/result.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// A check chosen for this run, numbered by its place among the chosen ones.
struct SelectedCheck {
    CheckId id = 0;
    CheckDescriptor descriptor;
};

// The rows of a check table, as the program registered them; they live for the whole process.
using CheckTable = std::span<const CheckDescriptor* const>;

// A table of rows that stand side by side.
std::vector<const CheckDescriptor*> table_of(std::span<const CheckDescriptor> rows);

}  // namespace tarnwick::runner
