#include "run/registry.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"
#include "failure/exit_status.hpp"
#include "tarnwick/runner/cases.hpp"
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

struct CaseSet {
    const CheckDescriptor* row;
    detail::CaseExpand expand;
};

std::vector<CaseSet>& case_sets() {
    static std::vector<CaseSet> sets;
    return sets;
}

// The rows of every case, and the names and texts they refer to, for the whole process.
struct CaseRows {
    std::deque<std::vector<CheckDescriptor>> rows;
    std::deque<std::string> texts;
};

CaseRows& case_rows() {
    static auto* const rows = new CaseRows;
    return *rows;
}

// The cases of one set, as its expansion hands them over.
struct CaseInfos final : detail::CaseSink {
    std::vector<detail::CaseInfo> cases;
    void add(detail::CaseInfo one) override { cases.push_back(std::move(one)); }
};

// Rows in the order of their names.
bool name_before(const CheckDescriptor* a, const CheckDescriptor* b) {
    return a->name < b->name;
}

bool is_label(std::string_view label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Makes the rows of one parameterised check's cases, or the error lines that refuse it.
void expand_case_set(const CaseSet& set, CaseRows& into, std::vector<const CheckDescriptor*>& rows,
                     std::vector<std::string>& errors) {
    const CheckDescriptor& whole = *set.row;
    CaseInfos listed;
    set.expand(listed);
    const std::vector<detail::CaseInfo>& cases = listed.cases;
    if (cases.empty()) {
        errors.push_back("error: the check " + quoted(whole.name) +
                         " has no cases: " + position_text(whole) + "\n");
        return;
    }
    const std::size_t width = std::to_string(cases.size() - 1).size();
    // Every name and text of the set in two buffers made once, which the rows refer into: a
    // hundred thousand cases cost two allocations rather than two each.
    std::size_t names_size = 0;
    std::size_t texts_size = 0;
    bool sound = true;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const detail::CaseInfo& one = cases[index];
        if (one.labeled && !is_label(one.label)) {
            errors.push_back("error: case " + std::to_string(index) + " of the check " +
                             quoted(whole.name) + " has the label " + quoted(one.label) +
                             ", which is not letters, digits and _: " + position_text(whole) +
                             "\n");
            sound = false;
        }
        names_size += whole.name.size() + 2 + (one.labeled ? one.label.size() : width);
        texts_size += one.text.size();
    }
    if (!sound) {
        return;
    }
    std::string& names = into.texts.emplace_back();
    names.reserve(names_size);
    std::string& texts = into.texts.emplace_back();
    texts.reserve(texts_size);
    const std::size_t first = rows.size();
    std::vector<CheckDescriptor>& set_rows_made = into.rows.emplace_back();
    set_rows_made.reserve(cases.size());
    rows.reserve(rows.size() + cases.size());
    char digits[24];
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const detail::CaseInfo& one = cases[index];
        const std::size_t name_at = names.size();
        names += whole.name;
        names += "::";
        if (one.labeled) {
            names += one.label;
        } else {
            // The index with leading zeros to the set's width.
            std::size_t left = index;
            for (std::size_t at = width; at > 0; --at) {
                digits[at - 1] = static_cast<char>('0' + left % 10);
                left /= 10;
            }
            names.append(digits, width);
        }
        const std::size_t text_at = texts.size();
        texts += one.text;
        CheckDescriptor& row = set_rows_made.emplace_back(whole);
        row.name = std::string_view(names).substr(name_at, names.size() - name_at);
        row.case_index = index;
        row.case_text = std::string_view(texts).substr(text_at, one.text.size());
        rows.push_back(&row);
    }
    // Indices alone are in name order already; labels may not be.
    const auto set_begin = rows.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(set_begin, rows.end(), name_before)) {
        std::stable_sort(set_begin, rows.end(), name_before);
    }
}

}  // namespace

void detail::register_check(const CheckDescriptor& row) {
    registry().push_back(&row);
}

void detail::register_case_set(const CheckDescriptor& row, CaseExpand expand) {
    case_sets().push_back({&row, expand});
}

void detail::type_cases(std::string_view written, CaseSink& into) {
    // "(int, std::map<int, int>)": the list's parentheses, then names apart at top-level commas.
    if (written.size() >= 2 && written.front() == '(' && written.back() == ')') {
        written = written.substr(1, written.size() - 2);
    }
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= written.size(); ++at) {
        const char c = at < written.size() ? written[at] : ',';
        if (c == '<' || c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == '>' || c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            std::string_view type = written.substr(start, at - start);
            while (!type.empty() && type.front() == ' ') {
                type.remove_prefix(1);
            }
            while (!type.empty() && type.back() == ' ') {
                type.remove_suffix(1);
            }
            into.add({false, {}, std::string(type)});
            start = at + 1;
        }
    }
}

std::vector<const CheckDescriptor*> registered_checks() {
    std::vector<const CheckDescriptor*> rows = registry();
    std::stable_sort(rows.begin(), rows.end(), name_before);
    // Cases are made once, now that main runs and every value they read is built, in name
    // order: set by set, so that they mostly need no sort of their own.
    static bool expanded = false;
    static std::vector<const CheckDescriptor*> cases;
    if (!expanded) {
        expanded = true;
        std::vector<CaseSet> sets = case_sets();
        std::stable_sort(sets.begin(), sets.end(), [](const CaseSet& a, const CaseSet& b) {
            return a.row->name < b.row->name;
        });
        std::vector<std::string> errors;
        for (const CaseSet& set : sets) {
            expand_case_set(set, case_rows(), cases, errors);
        }
        if (!errors.empty()) {
            // Refused before anything runs, as clashing names are.
            std::sort(errors.begin(), errors.end());
            for (const std::string& line : errors) {
                write_stderr(line);
            }
            std::fflush(nullptr);
            _exit(EXIT_FAILED);
        }
        if (!std::is_sorted(cases.begin(), cases.end(), name_before)) {
            std::stable_sort(cases.begin(), cases.end(), name_before);
        }
    }
    if (cases.empty()) {
        return rows;
    }
    std::vector<const CheckDescriptor*> all;
    all.reserve(rows.size() + cases.size());
    std::merge(rows.begin(), rows.end(), cases.begin(), cases.end(), std::back_inserter(all),
               name_before);
    return all;
}

std::vector<std::string> duplicate_name_errors(std::span<const CheckDescriptor* const> table) {
    std::vector<const CheckDescriptor*> by_name(table.begin(), table.end());
    // Tables mostly come in name order already (the registered checks always do): then one
    // pass over the names is all it takes.
    if (!std::is_sorted(by_name.begin(), by_name.end(), name_before)) {
        std::sort(by_name.begin(), by_name.end(), name_before);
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
            const auto position = [](const CheckDescriptor* check) {
                return std::tuple(check->source_path, check->start_line, check->start_col);
            };
            std::sort(by_name.begin() + static_cast<std::ptrdiff_t>(first),
                      by_name.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const CheckDescriptor* a, const CheckDescriptor* b) {
                          return position(a) < position(b);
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
