#pragma once

#include "model/settings.hpp"

namespace tarnwick::runner {

// Whether a run colours its report. Automatic colour needs captured check output, which keeps
// the report's lines whole, and a terminal on standard output to see it.
bool color_enabled(ColorMode mode, bool capture_disabled, bool stdout_is_terminal);
// The same, asking whether descriptor 1 is a terminal.
bool color_enabled(ColorMode mode, bool capture_disabled);

}  // namespace tarnwick::runner
