#include "report/junit_case.hpp"

#include <cmath>

#include "base/text.hpp"
#include "report/escape.hpp"

namespace tarnwick::runner {

namespace {

// Class name for a unit check that sits at the top of the program, outside any module.
constexpr std::string_view TOP_LEVEL_CLASS = "program";

}  // namespace

CaseNameViews case_name_views(std::string_view name, CheckKind kind) noexcept {
    switch (kind) {
        case CheckKind::Integration:
            return {"integration", name};
        case CheckKind::Unit: {
            // Segments are cut left to right, so the last one is what follows the last cut.
            std::size_t last_cut = std::string_view::npos;
            for (std::size_t pos = name.find("::"); pos != std::string_view::npos;
                 pos = name.find("::", pos + 2)) {
                last_cut = pos;
            }
            if (last_cut == std::string_view::npos) {
                return {TOP_LEVEL_CLASS, name};
            }
            return {name.substr(0, last_cut), name.substr(last_cut + 2)};
        }
        case CheckKind::Documentation: {
            // "<source> - <item>": the source is the class. A name with several separators is
            // cut at the first, since source paths do not contain one; a name without any is
            // all item.
            const auto cut = name.find(" - ");
            if (cut == std::string_view::npos) {
                return {"documentation", trim_blanks(name)};
            }
            return {trim_blanks(name.substr(0, cut)), trim_blanks(name.substr(cut + 3))};
        }
        case CheckKind::Unknown:
            break;
    }
    return {"unknown", name};
}

CaseNames case_names(const CheckDescriptor& check) {
    const CaseNameViews views = case_name_views(check.name, check.kind);
    return {std::string(views.class_name), std::string(views.case_name)};
}

std::string junit_attribute(std::string_view value) {
    return xml_attribute_escape(xml_safe_text(value));
}

std::string bench_seconds(double median_nanos) {
    const double seconds = median_nanos / 1e9;
    if (!std::isfinite(seconds) || seconds <= 0) {
        return "0";
    }
    return fixed_text(seconds);
}

}  // namespace tarnwick::runner
