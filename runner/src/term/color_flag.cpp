/*
 * Turns a colour mode into a yes or no: the explicit modes decide alone, and the two-argument
 * overload asks the system about descriptor 1 before handing automatic mode to the overload that
 * only computes.
 */
#include "term/color_flag.hpp"

#include <unistd.h>

namespace tarnwick::runner {

bool color_enabled(ColorMode mode, bool capture_disabled, bool stdout_is_terminal) {
    switch (mode) {
        case ColorMode::Always:
            return true;
        case ColorMode::Never:
            return false;
        case ColorMode::Auto:
            return !capture_disabled && stdout_is_terminal;
    }
    return false;
}

bool color_enabled(ColorMode mode, bool capture_disabled) {
    // The terminal test only matters in automatic mode.
    return mode == ColorMode::Auto
               ? color_enabled(mode, capture_disabled, ::isatty(STDOUT_FILENO) == 1)
               : color_enabled(mode, capture_disabled, false);
}

}  // namespace tarnwick::runner
