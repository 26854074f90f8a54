#pragma once

#include <string>
#include <string_view>

#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// What the JUnit documents (on standard output and in the JUnit file) share.

// A check's name split as JUnit readers group checks: a class and a case within it, by its kind.
struct CaseNames {
    std::string class_name;
    std::string case_name;
};
CaseNames case_names(const CheckDescriptor& check);
// The same split as views into the name (or fixed words), for a fault handler, which may not
// allocate.
struct CaseNameViews {
    std::string_view class_name;
    std::string_view case_name;
};
CaseNameViews case_name_views(std::string_view name, CheckKind kind) noexcept;

// Any text as the value of an attribute, safe for XML 1.0 whatever bytes it holds.
std::string junit_attribute(std::string_view value);

// A benchmark's median nanoseconds per iteration as seconds; "0" when there is no such figure.
std::string bench_seconds(double median_nanos);

}  // namespace tarnwick::runner
