#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings.hpp"
#include "term/terminfo.hpp"

namespace tarnwick::runner {

// What the search for the user's terminal description depends on, fixed once per run.
struct TerminalEnvironment {
    std::optional<std::string> term = std::nullopt;      // TERM, when set to valid UTF-8
    std::optional<std::string> terminfo = std::nullopt;  // TERMINFO, raw bytes
    std::optional<std::string> terminfo_dirs =
        std::nullopt;                                // TERMINFO_DIRS, when set to valid UTF-8
    std::optional<std::string> home = std::nullopt;  // the user's home directory, when known
    bool mintty = false;                             // MSYSCON is exactly "mintty.exe"

    // The variables as the run's settings read them; the home directory comes from HOME, or
    // from the password file when HOME is unset or empty.
    static TerminalEnvironment from(const TerminalVariables& variables);
};

// The home directory of the first entry for `uid` in a password file's content (passwd(5)
// lines of seven colon-separated fields); nothing when no entry names the user or its home
// directory is empty.
std::optional<std::string> home_in_password_file(std::string_view content, std::uint32_t uid);

// The database directories to search, in order (whether they exist is not checked here).
std::vector<std::string> description_directories(const TerminalEnvironment& env);

// The compiled description file for the terminal, when one exists in the database. A terminal
// name that is empty, ".", ".." or holds a "/" names no file, so that the search never leaves
// the database directories.
std::optional<std::string> find_description_file(const TerminalEnvironment& env);

// The description used under mintty when the database has none.
TerminalDescription mintty_description();

// The terminal's description: from the database, else the built-in one under mintty, else
// none. Why a description is missing is never reported.
std::optional<TerminalDescription> load_terminal_description(const TerminalEnvironment& env);

}  // namespace tarnwick::runner
