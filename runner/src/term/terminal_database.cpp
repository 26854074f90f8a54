#include "term/terminal_database.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/read_file.hpp"
#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

constexpr const char* DEFAULT_DATABASE = "/usr/share/terminfo";
constexpr const char* PASSWORD_FILE = "/etc/passwd";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> home_directory(const std::optional<std::string>& home) {
    if (home) {
        return home;
    }
    // The password file itself rather than the C library's lookup: in a statically linked
    // program that lookup loads the shared name-service modules of the very C library it was
    // linked against, and the linker warns about it. A user known only to another name service
    // (a directory server) finds the home directory through HOME.
    if (const auto passwd = read_file(PASSWORD_FILE)) {
        return home_in_password_file(*passwd, ::getuid());
    }
    return std::nullopt;
}

std::string join(const std::string& directory, std::string_view leaf) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path += leaf;
    return path;
}

// A user id field as the password file writes it: decimal digits only.
bool names_uid(std::string_view field, std::uint32_t uid) {
    std::uint32_t value = 0;
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    return !field.empty() && error == std::errc() && stop == end && value == uid;
}

}  // namespace

std::optional<std::string> home_in_password_file(std::string_view content, std::uint32_t uid) {
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        // name:password:uid:gid:gecos:directory:shell
        std::string_view fields[7];
        std::size_t count = 0;
        for (;;) {
            const std::size_t colon = line.find(':');
            if (count < 7) {
                fields[count] = line.substr(0, colon);
            }
            ++count;
            if (colon == std::string_view::npos) {
                break;
            }
            line.remove_prefix(colon + 1);
        }
        if (count != 7 || !names_uid(fields[2], uid)) {
            continue;
        }
        // The first entry for the user decides, as the C library's lookup does.
        if (fields[5].empty()) {
            return std::nullopt;
        }
        return std::string(fields[5]);
    }
    return std::nullopt;
}

TerminalEnvironment TerminalEnvironment::from(const TerminalVariables& variables) {
    TerminalEnvironment env;
    env.term = variables.term;
    env.terminfo = variables.terminfo;
    env.terminfo_dirs = variables.terminfo_dirs;
    // The home directory matters only when TERMINFO_DIRS does not replace the default list.
    if (!env.terminfo_dirs) {
        env.home = home_directory(variables.home);
    }
    env.mintty = variables.mintty;
    return env;
}

std::vector<std::string> description_directories(const TerminalEnvironment& env) {
    std::vector<std::string> dirs;
    if (env.terminfo) {
        dirs.push_back(*env.terminfo);
    }
    if (env.terminfo_dirs) {
        std::string_view rest = *env.terminfo_dirs;
        for (;;) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            dirs.emplace_back(entry.empty() ? std::string_view(DEFAULT_DATABASE) : entry);
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    } else {
        if (env.home) {
            dirs.push_back(join(*env.home, ".terminfo"));
        }
        for (const char* dir :
             {"/etc/terminfo", "/lib/terminfo", DEFAULT_DATABASE, "/boot/system/data/terminfo"}) {
            dirs.emplace_back(dir);
        }
    }
    return dirs;
}

std::optional<std::string> find_description_file(const TerminalEnvironment& env) {
    if (!env.term) {
        return std::nullopt;
    }
    const std::string& name = *env.term;
    // The name becomes a path component: anything that could step out of the database
    // directory names no terminal.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        !is_valid_utf8(name)) {
        return std::nullopt;
    }
    const Utf8Step first = utf8_step(name);
    for (const std::string& dir : description_directories(env)) {
        if (!exists(dir)) {
            continue;
        }
        std::string candidate = join(join(dir, name.substr(0, first.length)), name);
        if (exists(candidate)) {
            return candidate;
        }
        // Databases on file systems that fold case name the sub-directory in hexadecimal.
        candidate = join(
            join(dir, IntegerText(static_cast<std::uint32_t>(first.code_point), 16).view()), name);
        if (exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

TerminalDescription mintty_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers.emplace("colors", 8);
    description.strings.emplace("sgr0", "\x1b[0m");
    description.strings.emplace("bold", "\x1b[1m");
    description.strings.emplace("setaf", "\x1b[3%p1%dm");
    description.strings.emplace("setab", "\x1b[4%p1%dm");
    return description;
}

std::optional<TerminalDescription> load_terminal_description(const TerminalEnvironment& env) {
    if (!env.term) {
        return std::nullopt;
    }
    if (const auto path = find_description_file(env)) {
        DescriptionRead read = read_description_file(*path);
        if (auto* description = std::get_if<TerminalDescription>(&read)) {
            return std::move(*description);
        }
    }
    if (env.mintty) {
        return mintty_description();
    }
    return std::nullopt;
}

}  // namespace tarnwick::runner
