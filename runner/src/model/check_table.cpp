/*
 * Builds a check table by pointing at each row in place, so the rows must outlive the table.
 */
#include "model/check_table.hpp"

namespace tarnwick::runner {

std::vector<const CheckDescriptor*> table_of(std::span<const CheckDescriptor> rows) {
    std::vector<const CheckDescriptor*> table;
    table.reserve(rows.size());
    for (const CheckDescriptor& row : rows) {
        table.push_back(&row);
    }
    return table;
}

}  // namespace tarnwick::runner
