// The reader and the expander against the compiled descriptions installed on this machine,
// with the system's own infocmp and tput as independent references.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/spawn.hpp"
#include "support/terminfo_builder.hpp"
#include "term/param_string.hpp"
#include "term/terminfo.hpp"

namespace {

using tarnwick::runner::TerminalDescription;

// Walks PATH from left to right and returns the first candidate this process may execute. An unset
// PATH falls back to /usr/bin:/bin, and an empty entry, as in "/bin::/usr/bin", means the current
// directory. An empty result lets the tests skip instead of fail.
std::optional<std::string> find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The database directory stays separate from the name because the tests hand it to the reference
// tools as TERMINFO, while path() gives the reader the matching file, such as
// /usr/share/terminfo/x/xterm.
struct Installed {
    std::string database;
    std::string name;
    std::string path() const { return database + "/" + name.substr(0, 1) + "/" + name; }
};

// stat follows symbolic links, so an alias installed as a link to another description counts as a
// regular file.
bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The databases are tried in a fixed order and the first one holding the name wins. The result
// records which one it was, so that the reference tool can be pointed at the same copy.
std::optional<Installed> find_installed(const std::string& name) {
    for (const char* db : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
        Installed found{db, name};
        if (is_file(found.path())) {
            return found;
        }
    }
    return std::nullopt;
}

// Every description in the system databases, under its letter directory.
std::vector<Installed> all_installed() {
    std::vector<Installed> out;
    // A name present in two databases is listed twice, once per database, since the two copies can
    // differ.
    for (const char* db : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
        DIR* top = ::opendir(db);
        if (top == nullptr) {
            continue;
        }
        while (const dirent* sub = ::readdir(top)) {
            const std::string letter = sub->d_name;
            // Only one-character directories match the layout that path() builds. The entry "."
            // passes this test as well, but its own "." and ".." are directories and fall to the
            // regular-file check below.
            if (letter.size() != 1) {
                continue;
            }
            DIR* inner = ::opendir((std::string(db) + "/" + letter).c_str());
            if (inner == nullptr) {
                continue;
            }
            while (const dirent* entry = ::readdir(inner)) {
                Installed found{db, entry->d_name};
                // path() derives the directory from the first character of the name. An entry
                // filed under another letter would therefore produce a path outside the directory
                // being listed, so it is left out.
                if (found.name[0] == letter[0] && is_file(found.path())) {
                    out.push_back(found);
                }
            }
            ::closedir(inner);
        }
        ::closedir(top);
    }
    return out;
}

// A refusal is recorded as a non-fatal failure and an empty description is returned, so the caller
// goes on and its own comparisons decide how much further the test runs.
TerminalDescription read_installed(const Installed& t) {
    tarnwick::runner::DescriptionRead read = tarnwick::runner::read_description_file(t.path());
    if (auto* d = std::get_if<TerminalDescription>(&read)) {
        return *d;
    }
    ADD_FAILURE() << t.path() << " refused: "
                  << tarnwick::runner::description_error_name(
                         std::get<tarnwick::runner::DescriptionError>(read));
    return {};
}

// infocmp's escapes for control strings.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Keeping the low five bits turns a caret pair into its control byte: ^[ is 0x5B & 0x1F =
        // 0x1B, the escape character. ^? needs its own case because the mask would give 0x1F
        // instead of 0x7F. A caret at the very end of the text has no partner and is copied as it
        // stands.
        if (c == '^' && i + 1 < text.size()) {
            const char n = text[++i];
            out.push_back(n == '?' ? '\x7f' : static_cast<char>(n & 0x1F));
        } else if (c == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            if (n >= '0' && n <= '7') {
                int value = 0;
                std::size_t k = 0;
                // Stepping back one place puts the first digit at i + 1 again, so one loop reads
                // all the digits, three at most. In \0336 the value goes 0, 3, 27, and the 6 stays
                // behind as ordinary text.
                for (--i; k < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                     ++k) {
                    value = value * 8 + (text[++i] - '0');
                }
                // A stored string cannot hold a 0 byte; \0 stands for 0x80.
                out.push_back(value == 0 ? '\x80' : static_cast<char>(value));
                // The index already rests on the last digit, so the outer loop moves on to the
                // next character. Falling through to the switch would also push the first digit as
                // a letter.
                continue;
            }
            switch (n) {
                case 'E':
                case 'e':
                    out.push_back('\x1b');
                    break;
                case 'n':
                case 'l':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'a':
                    out.push_back('\a');
                    break;
                case 's':
                    out.push_back(' ');
                    break;
                default:  // \^ \\ \, \: and anything else stand for themselves
                    out.push_back(n);
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Uses the same map type as TerminalDescription, so flags and numbers can be compared as whole
// maps, whatever order infocmp printed them in.
struct Reference {
    std::vector<std::string> names;
    tarnwick::runner::CapabilityMap<bool> flags;
    tarnwick::runner::CapabilityMap<std::uint32_t> numbers;
    tarnwick::runner::CapabilityMap<std::string> strings;
};

// What `infocmp -1 -I` prints, as the reader should have read it. A cancelled capability
// ("name@") is stored with the format's cancel marker, which the reader keeps: an empty
// string, or the number one below the absent marker.
Reference parse_infocmp(const std::string& text, bool wide_numbers,
                        const TerminalDescription& read) {
    // The description already read is consulted for one purpose only: to learn the type of a
    // cancelled capability. Names and values come from the infocmp text, which keeps the
    // comparison independent of the reader.
    Reference ref;
    std::istringstream lines(text);
    std::string line;
    bool have_names = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::size_t start = line.find_first_not_of(" \t");
        std::string field = line.substr(start);
        // Only the comma that closes the field is removed. Commas inside a string value stay in
        // place for unescape.
        if (!field.empty() && field.back() == ',') {
            field.pop_back();
        }
        // The first line that is neither blank nor a comment is the header with the names
        // separated by bars. Each line after it is one capability, which relies on infocmp being
        // run with -1.
        if (!have_names) {
            std::stringstream names(field);
            std::string name;
            while (std::getline(names, name, '|')) {
                ref.names.push_back(name);
            }
            have_names = true;
            continue;
        }
        // The first of the three marks decides the type, so marks inside a value do no harm: in
        // ich1=\E[@ the equals sign is found before the @. With no mark at all, substr takes the
        // whole field as the name of a flag.
        const std::size_t end = field.find_first_of("=#@");
        const std::string name = field.substr(0, end);
        if (end == std::string::npos) {
            ref.flags.emplace(name, true);
        } else if (field[end] == '=') {
            ref.strings.emplace(name, unescape(field.substr(end + 1)));
        } else if (field[end] == '#') {
            // Base 0 lets stoul take both decimal and 0x forms, so colors#256 and colors#0x100
            // give the same number.
            ref.numbers.emplace(
                name, static_cast<std::uint32_t>(std::stoul(field.substr(end + 1), nullptr, 0)));
        } else if (read.strings.count(name) != 0) {
            // "name@" does not tell whether a string or a number was cancelled, so the type is
            // taken from the map in which the reader stored that name.
            ref.strings.emplace(name, "");
        } else if (read.numbers.count(name) != 0) {
            ref.numbers.emplace(name, wide_numbers ? 0xFFFFFFFEu : 0xFFFEu);
        }  // a cancelled flag is simply absent
    }
    return ref;
}

// Cuts the text into two-byte pairs and sorts them, so two lists holding the same pairs in
// different order compare equal: "qxaa" and "aaqx" both become "aa", "qx". A leftover single byte
// would form a pair of its own and still be compared.
std::vector<std::string> sorted_pairs(const std::string& text) {
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        pairs.push_back(text.substr(i, 2));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The magic number is stored low byte first, so 1E 02 is 0x021E, octal 01036, which marks 32-bit
// numbers. A file that cannot be opened or is shorter than two bytes counts as narrow.
bool wide_numbers(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char magic[2] = {0, 0};
    const bool ok = f != nullptr && std::fread(magic, 1, 2, f) == 2;
    if (f != nullptr) {
        std::fclose(f);
    }
    return ok && magic[0] == 0x1E && magic[1] == 0x02;
}

TEST(SystemDescriptions, ReaderAgreesWithInfocmp) {
    const auto infocmp = find_tool("infocmp");
    if (!infocmp) {
        GTEST_SKIP() << "infocmp is not installed";
    }
    // An empty list skips the test, because a loop over nothing would pass without having compared
    // anything.
    std::vector<Installed> all = all_installed();
    if (all.empty()) {
        GTEST_SKIP() << "no compiled descriptions installed";
    }
    bool saw_wide = false;
    bool saw_narrow = false;
    for (const Installed& t : all) {
        SCOPED_TRACE(t.path());
        const bool wide = wide_numbers(t.path());
        (wide ? saw_wide : saw_narrow) = true;
        const TerminalDescription d = read_installed(t);
        test_support::RunOptions options;
        // The same terminal name can exist in several databases with different contents. TERMINFO
        // and -A both name the database of this entry, so that infocmp describes the file the
        // reader was given.
        options.env["TERMINFO"] = t.database;
        const test_support::RunResult r =
            test_support::run_program(*infocmp, {"-1", "-I", "-A", t.database, t.name}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Reference ref = parse_infocmp(r.out, wide, d);
        EXPECT_EQ(d.names, ref.names);
        EXPECT_EQ(d.flags, ref.flags);
        EXPECT_EQ(d.numbers, ref.numbers);
        // Strings are compared one by one, not as whole maps, because acsc needs a comparison that
        // ignores order.
        for (const auto& [name, value] : ref.strings) {
            const std::string* mine = d.string_capability(name);
            ASSERT_NE(mine, nullptr) << name;
            // infocmp lists the line-drawing pairs sorted; the file keeps them as written.
            if (name == "acsc") {
                EXPECT_EQ(sorted_pairs(*mine), sorted_pairs(value));
            } else {
                EXPECT_EQ(*mine, value) << name;
            }
        }
        // The loop above shows that each reference string is present in the description. Equal
        // sizes then rule out extra strings that infocmp does not list.
        EXPECT_EQ(d.strings.size(), ref.strings.size());
    }
    std::cout << "compared " << all.size() << " descriptions (" << (saw_narrow ? "16-bit" : "")
              << (saw_wide ? " 32-bit" : "") << ")\n";
}

struct Call {
    std::string capability;
    std::vector<std::int32_t> params;
};

// With -S, tput takes one capability per line from standard input, with its parameters after it,
// so cup with 5 and 10 becomes the line "cup 5 10".
std::string tput_script(const std::vector<Call>& calls) {
    std::string script;
    for (const Call& c : calls) {
        script += c.capability;
        for (std::int32_t p : c.params) {
            script += " " + std::to_string(p);
        }
        script += "\n";
    }
    return script;
}

// Calls of the capabilities a terminal has, with parameters from ordinary use.
std::vector<Call> calls_for(const TerminalDescription& d) {
    std::vector<Call> calls;
    // The parameter sets are taken by value. The moves below therefore empty only the local copy,
    // and each_color can be passed again for the next capability.
    const auto add = [&](const char* name, std::vector<std::vector<std::int32_t>> param_sets) {
        const std::string* text = d.string_capability(name);
        // Padding is a delay tput acts on, not bytes of the capability; "%0" asks for a
        // zero fill that this language does not have.
        if (text == nullptr || text->find("$<") != std::string::npos ||
            text->find("%0") != std::string::npos) {
            return;
        }
        for (auto& params : param_sets) {
            calls.push_back({name, std::move(params)});
        }
    };
    // The limit is applied while the value is still unsigned. A huge count, or the cancel marker
    // 0xFFFFFFFE, becomes 256 before the conversion to a signed type. A terminal that states no
    // count is tried with 8.
    const std::int32_t colors =
        static_cast<std::int32_t>(std::min<std::uint32_t>(d.number("colors").value_or(8), 256));
    std::vector<std::vector<std::int32_t>> each_color;
    each_color.reserve(static_cast<std::size_t>(colors));
    for (std::int32_t c = 0; c < colors; ++c) {
        each_color.push_back({c});
    }
    for (const char* name : {"setaf", "setab", "setf", "setb"}) {
        add(name, each_color);
    }
    // Not "clear": tput adds the scroll-back erase to it.
    for (const char* name : {"sgr0", "op", "bel", "cr", "el", "bold", "smso"}) {
        // The inner braces are one empty parameter set, which makes one call without parameters.
        // An empty outer list would make no call.
        add(name, {{}});
    }
    add("cup", {{0, 0}, {5, 10}, {23, 79}, {99, 199}});
    add("csr", {{0, 23}, {3, 7}});
    for (const char* name : {"hpa", "vpa", "cuu", "cud", "cub", "cuf", "ech", "dch", "ich", "il",
                             "dl", "indn", "rin"}) {
        add(name, {{1}, {7}, {120}});
    }
    std::vector<std::vector<std::int32_t>> sgr_sets;
    // Each of the nine low bits supplies one 0 or 1 parameter. Steps of 7 from 0 to 511 give 74
    // mixed combinations instead of all 512; the value 7 sets the first three parameters and
    // clears the rest.
    for (int bits = 0; bits < 512; bits += 7) {
        std::vector<std::int32_t> params;
        params.reserve(9);
        for (int k = 0; k < 9; ++k) {
            params.push_back((bits >> k) & 1);
        }
        sgr_sets.push_back(params);
    }
    add("sgr", sgr_sets);
    add("initc", {{1, 0, 500, 1000}, {200, 1000, 1, 999}});
    return calls;
}

TEST(SystemDescriptions, ExpanderAgreesWithTput) {
    const auto tput = find_tool("tput");
    if (!tput) {
        GTEST_SKIP() << "tput is not installed";
    }
    std::size_t compared = 0;
    for (const char* name :
         {"xterm", "xterm-256color", "linux", "vt100", "vt52", "dumb", "screen-256color"}) {
        const auto installed = find_installed(name);
        if (!installed) {
            continue;
        }
        SCOPED_TRACE(installed->path());
        const TerminalDescription d = read_installed(*installed);
        const std::vector<Call> calls = calls_for(d);
        // An empty list would make both outputs empty and equal. This also ends the test when
        // read_installed had to return an empty description.
        ASSERT_FALSE(calls.empty());
        test_support::RunOptions options;
        options.env["TERMINFO"] = installed->database;
        // All calls go to a single tput process, and its output is compared with the concatenated
        // expansions. That avoids starting a process per call while the two sides agree.
        options.stdin_data = tput_script(calls);
        const test_support::RunResult r =
            test_support::run_program(*tput, {"-T", name, "-S"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string mine;
        for (const Call& c : calls) {
            // The pointer can be dereferenced without a check because calls_for lists only
            // capabilities it found in this same description.
            const tarnwick::runner::Expansion e =
                tarnwick::runner::expand_capability(*d.string_capability(c.capability), c.params);
            ASSERT_FALSE(e.error) << c.capability << ": " << *e.error;
            mine += e.bytes;
        }
        if (mine != r.out) {
            // Find the first call that differs, one tput run per call.
            for (const Call& c : calls) {
                options.stdin_data = tput_script({c});
                const auto one = test_support::run_program(*tput, {"-T", name, "-S"}, options);
                const auto e = tarnwick::runner::expand_capability(
                    *d.string_capability(c.capability), c.params);
                ASSERT_EQ(e.bytes, one.out) << tput_script({c});
            }
            // Reached only if each call matches when run alone, so the difference must come from
            // running the calls together.
            ADD_FAILURE() << "outputs differ, yet every call agrees alone";
        }
        compared += calls.size();
    }
    if (compared == 0) {
        GTEST_SKIP() << "none of the reference terminals is installed";
    }
    std::cout << "compared " << compared << " expansions\n";
}

// Templates of our own, placed in the user capabilities of a description built here, where
// the language agrees with the reference: conditionals, arithmetic on non-negative operands,
// variables, constants, characters, and the fills and prefixes of the number formats. (The
// reference reads "%:+d" differently, so the explicit sign is left to the unit tests.)
TEST(SystemDescriptions, ExpanderAgreesWithTputOnBuiltTemplates) {
    const auto tput = find_tool("tput");
    if (!tput) {
        GTEST_SKIP() << "tput is not installed";
    }
    // Each template is paired with the parameter sets it is tried on. The first one with 3, 4, 5
    // gives 35|-1|0|3: (3+4)*5, 3-4, 3/4 and 3 modulo 4. In the seventh, %i adds one to the first
    // two parameters only, so 41, 9, 3 prints 42;10;3.
    const std::vector<std::pair<std::string, std::vector<std::vector<std::int32_t>>>> templates = {
        {"%p1%p2%+%p3%*%d|%p1%p2%-%d|%p1%p2%/%d|%p1%p2%m%d", {{3, 4, 5}, {17, 5, 2}, {1, 9, 0}}},
        {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d", {{12, 10}, {0, 7}, {255, 1}}},
        {"%?%p1%p2%<%tlt%e%p1%p2%>%tgt%eeq%;", {{1, 2}, {2, 1}, {3, 3}}},
        {"%?%p1%t%?%p2%tA%eB%;%e%?%p2%tC%eD%;%;", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"%p1%Pa%p2%PB%gB%ga%-%d%gz%d", {{3, 10}, {10, 3}}},
        {"%'A'%p1%+%c%{100}%p2%*%d%p1%p2%=%d%p1%p2%A%d%p1%p2%O%d", {{1, 2}, {0, 0}, {5, 5}}},
        {"%i%p1%d;%p2%d;%p3%d", {{0, 0, 0}, {41, 9, 3}}},
        {"[%p1%5d][%p1%:-5d][%p1%x][%p1%X][%p1%o][%p1%.3d][%p1%8.4x][%p1%:-6.2o]",
         {{42}, {255}, {0}, {-5}, {70000}}},
        {"[%p1%#x][%p1%#X][%p1%#o][%p1%#8x][%p1% d]", {{42}, {255}, {1}}},
        {"\x1b[%p1%d;%p2%d;%p3%dm%%", {{1, 2, 3}}},
    };
    test_support::DescriptionSpec wanted;
    wanted.names = "built-templates|templates of this test";
    std::vector<Call> calls;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        // The ten templates take the names u0 to u9, which are all the user string capabilities
        // there are. An eleventh would become u10, which is not a standard name.
        const std::string cap = "u" + std::to_string(i);
        wanted.strings[cap] = templates[i].first;
        for (const auto& params : templates[i].second) {
            calls.push_back({cap, params});
        }
    }
    test_support::TempDir db;
    test_support::install_description(db.path(), "built-templates",
                                      compile_description(wanted).encode());
    test_support::RunOptions options;
    options.env["TERMINFO"] = db.path();
    // One process per call ties a mismatch to its template and parameters, and keeps a variable
    // set by one expansion from reaching the next on the tput side.
    for (const Call& c : calls) {
        options.stdin_data = tput_script({c});
        const auto r = test_support::run_program(*tput, {"-T", "built-templates", "-S"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const tarnwick::runner::Expansion e =
            tarnwick::runner::expand_capability(wanted.strings[c.capability], c.params);
        EXPECT_EQ(e.bytes, r.out) << wanted.strings[c.capability] << " with " << tput_script({c});
    }
}

}  // namespace
