#pragma once

#include <functional>
#include <string_view>

#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// Short stack traces show only the frames between the two markers: everything a check called,
// and nothing of the runner above it. The runner calls each check, each spawned thread's body
// and the program's main work through a begin-marker frame, and the failure machinery calls the
// reporter through the end-marker frame. The walk recognises the frames by these texts, which
// no other function's name contains (and neither contains the other).
inline constexpr std::string_view BEGIN_MARKER_TEXT = "through_begin_marker";
inline constexpr std::string_view END_MARKER_TEXT = "through_end_marker";

void call_through_begin_marker(const std::function<void()>& fn);
// A started thread's body, called straight from the marker frame.
void call_through_begin_marker(void (*fn)(void*), void* context);
// A check body called straight from the marker frame, so that no frame of the runner's own
// sits between the check and the marker.
CheckOutcome call_check_through_begin_marker(CheckBody body);
CheckOutcome call_case_through_begin_marker(CaseBody body, std::size_t index);

// Everything called from here on (the reporter, the trace writer) is the failure machinery,
// which short traces leave out.
void call_through_end_marker(void (*fn)(void*), void* context);

}  // namespace tarnwick::runner
