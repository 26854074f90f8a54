/*
 * Checks how the description of a terminal is searched for, loaded and, under mintty, replaced by
 * a built-in one, and how the variables that steer this are read. The search tests write files
 * into temporary directories and hand a TerminalEnvironment built in place to the code under test,
 * so each case fixes TERM, the directories and the mintty flag itself. The test at the end reads
 * the real process environment through the command-line parser instead. It changes variables
 * through ScopedEnv, which must be destroyed before the next block starts so that no setting
 * leaks.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "support/terminfo_builder.hpp"
#include "term/terminal_database.hpp"

namespace {

using tarnwick::runner::TerminalDescription;
using tarnwick::runner::TerminalEnvironment;
using test_support::TempDir;

// Named apart from the other defaults because it also stands in for each empty entry of
// TERMINFO_DIRS.
const std::string SHARE = "/usr/share/terminfo";

TEST(TerminalDatabase, DirectoriesInSearchOrder) {
    struct Case {
        const char* what;
        TerminalEnvironment env;
        std::vector<std::string> expected;
    };
    // These apply only while TERMINFO_DIRS is unset; the home directory's database goes before
    // them.
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", SHARE,
                                             "/boot/system/data/terminfo"};
    // The head is taken by value, so it can be extended and returned while the shared list stays
    // unchanged for the next case.
    const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // An unset TERMINFO_DIRS gives the defaults, but an empty one is a list with one empty entry
    // and gives SHARE alone. In the last case ":/a::/b:" splits at its four colons into five
    // entries, three of them empty, so SHARE appears three times: repeated directories are kept,
    // not merged.
    const Case cases[] = {
        {"defaults", {.home = "/h"}, with({"/h/.terminfo"}, system)},
        {"home with a trailing slash", {.home = "/h/"}, with({"/h/.terminfo"}, system)},
        {"no home directory", {}, system},
        {"TERMINFO first",
         {.terminfo = "/ti", .home = "/h"},
         with({"/ti", "/h/.terminfo"}, system)},
        {"TERMINFO_DIRS replaces the defaults",
         {.terminfo_dirs = "/a:/b", .home = "/h"},
         {"/a", "/b"}},
        {"empty TERMINFO_DIRS", {.terminfo_dirs = "", .home = "/h"}, {SHARE}},
        {"empty entries",
         {.terminfo = "/ti", .terminfo_dirs = ":/a::/b:"},
         {"/ti", SHARE, "/a", SHARE, "/b", SHARE}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::runner::description_directories(c.env), c.expected) << c.what;
    }
}

// Takes the names joined by "|", so "good|Good" yields two names. The sgr0 here is shorter than
// the one expect_mintty wants and there is no bold, so a description loaded from a file cannot
// pass for the built-in one.
std::string valid_description(const std::string& names) {
    test_support::DescriptionSpec wanted;
    wanted.names = names;
    wanted.numbers = {{"colors", 8}};
    wanted.strings = {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}};
    return compile_description(wanted).encode();
}

// Files are added from the lowest rank to the highest and none is removed, so each new file has to
// displace the previous answer.
TEST(TerminalDatabase, FindsTheFileUnderItsLetterOrHexadecimalDirectory) {
    TempDir a;
    TempDir b;
    const std::string bytes = valid_description("xterm");
    // The first directory is never created; the search must pass over it and go on to the next.
    const TerminalEnvironment env{.term = "xterm",
                                  .terminfo_dirs = a / "missing" + ":" + a.path() + ":" + b.path()};

    EXPECT_EQ(tarnwick::runner::find_description_file(env), std::nullopt);

    // Only in the later directory, under the hexadecimal name.
    const std::string b_hex = test_support::install_description(b.path(), "xterm", bytes, true);
    // "x" has the code 0x78, hence the directory "78".
    EXPECT_EQ(b_hex, b / "78/xterm");
    EXPECT_EQ(tarnwick::runner::find_description_file(env), b_hex);
    // The letter directory comes before the hexadecimal one.
    const std::string b_letter = test_support::install_description(b.path(), "xterm", bytes);
    EXPECT_EQ(tarnwick::runner::find_description_file(env), b_letter);
    // An earlier directory wins, even by its hexadecimal name.
    const std::string a_hex = test_support::install_description(a.path(), "xterm", bytes, true);
    EXPECT_EQ(tarnwick::runner::find_description_file(env), a_hex);
    // TERMINFO comes before TERMINFO_DIRS.
    TempDir t;
    // The copy keeps TERMINFO_DIRS, where three matching files still lie, so only precedence can
    // make the new file win.
    TerminalEnvironment first = env;
    first.terminfo = t.path();
    const std::string t_letter = test_support::install_description(t.path(), "xterm", bytes);
    EXPECT_EQ(tarnwick::runner::find_description_file(first), t_letter);
}

TEST(TerminalDatabase, NamesAnyFirstCharacterByItsCodePoint) {
    TempDir db;
    // The first character is U+00E9, two bytes in UTF-8. Its hexadecimal directory is therefore
    // "e9", from the code point, and not "c3", from the first byte.
    const std::string name = "\xc3\xa9-term";  // "é-term"
    test_support::write_bytes(db / "e9/" + name, valid_description(name));
    const TerminalEnvironment env{.term = name, .terminfo = db.path()};
    EXPECT_EQ(tarnwick::runner::find_description_file(env), db / "e9/" + name);
    // With both directories present, the one named by the character itself wins, as it does for
    // ASCII names.
    test_support::write_bytes(db / "\xc3\xa9/" + name, valid_description(name));
    EXPECT_EQ(tarnwick::runner::find_description_file(env), db / "\xc3\xa9/" + name);
}

// Terminal names that would leave the database directory find nothing, even where the path
// they spell leads to a readable description.
TEST(TerminalDatabase, NamesThatLeaveTheDatabaseFindNothing) {
    TempDir root;
    // The database lies one level below the temporary root, so that a name climbing out of it
    // still ends at a file this test wrote.
    const std::string db = root / "db";
    const std::string bytes = valid_description("trap");
    // db/x/x/../../secret is db/secret; db/./.. is root; db/. is db.
    test_support::write_bytes(db + "/x/x/placeholder", "");
    // The target of "x/../../secret". The placeholder makes db/x/x exist, without which the system
    // could not resolve the ".." steps and the lookup would fail for the wrong reason.
    test_support::write_bytes(db + "/secret", bytes);
    test_support::write_bytes(db + "/a/b", bytes);
    // The target of "../secret": its first character is ".", so the path is db/./../secret.
    test_support::write_bytes(root / "secret", bytes);
    // The names ".." and "." lead to directories rather than files, and the empty name has no
    // first character to choose a directory by.
    const std::vector<std::string> names = {"x/../../secret", "a/b", db + "/secret", "..", ".",
                                            "../secret",      ""};
    for (const std::string& term : names) {
        const TerminalEnvironment env{.term = term, .terminfo = db};
        EXPECT_EQ(tarnwick::runner::find_description_file(env), std::nullopt) << '"' << term << '"';
        EXPECT_EQ(tarnwick::runner::load_terminal_description(env), std::nullopt)
            << '"' << term << '"';
    }
}

// The ASSERT returns from this helper alone, which keeps the lines after it from reading an empty
// optional; the calling test carries on.
void expect_mintty(const std::optional<TerminalDescription>& d) {
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->names, std::vector<std::string>{"cygwin"});
    EXPECT_TRUE(d->flags.empty());
    EXPECT_EQ(d->numbers, (decltype(d->numbers){{"colors", 8u}}));
    EXPECT_EQ(d->strings, (decltype(d->strings){{"sgr0", "\x1b[0m"},
                                                {"bold", "\x1b[1m"},
                                                {"setaf", "\x1b[3%p1%dm"},
                                                {"setab", "\x1b[4%p1%dm"}}));
}

TEST(TerminalDatabase, FallsBackToTheBuiltInDescriptionOnlyUnderMintty) {
    TempDir db;
    test_support::install_description(db.path(), "good", valid_description("good|Good"));
    test_support::install_description(db.path(), "broken", "not a compiled description");
    // The term is optional so that an unset TERM can be told from an empty one, which does fall
    // back under mintty.
    const auto env = [&](std::optional<std::string> term, bool mintty) {
        return TerminalEnvironment{
            .term = std::move(term), .terminfo_dirs = db.path(), .mintty = mintty};
    };
    for (const bool mintty : {false, true}) {
        SCOPED_TRACE(mintty ? "mintty" : "no mintty");
        // A readable file is preferred even under mintty.
        const auto good = tarnwick::runner::load_terminal_description(env("good", mintty));
        ASSERT_TRUE(good.has_value());
        EXPECT_EQ(good->names, (std::vector<std::string>{"good", "Good"}));
        // Without TERM there is nothing to fall back from.
        EXPECT_EQ(tarnwick::runner::load_terminal_description(env(std::nullopt, mintty)),
                  std::nullopt);
        // A file that cannot be decoded, a missing file, an empty name and a name that leaves the
        // database all count alike as not found.
        for (const char* term : {"broken", "absent", "", "../good"}) {
            const auto d = tarnwick::runner::load_terminal_description(env(term, mintty));
            if (mintty) {
                expect_mintty(d);
            } else {
                EXPECT_EQ(d, std::nullopt) << term;
            }
        }
    }
}

// Sets or removes environment variables for one test and restores them afterwards.
class ScopedEnv {
  public:
    // The old value is copied before the change because setenv may invalidate the pointer from
    // getenv. The name is kept as a bare pointer and must outlive this object, as string literals
    // do.
    void set(const char* name, const std::optional<std::string>& value) {
        if (const char* old = std::getenv(name)) {
            saved_.emplace_back(name, std::string(old));
        } else {
            saved_.emplace_back(name, std::nullopt);
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Undoes the changes last to first, so a name set twice ends with the value it had before the
    // first change.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

  private:
    // An empty optional records that the variable did not exist, so it is removed again rather
    // than set to "".
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The value expected when HOME gives no directory. An empty entry counts as none, and the result
// is copied because getpwuid returns storage that later calls may overwrite.
std::optional<std::string> passwd_home() {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(entry->pw_dir);
}

TEST(TerminalDatabase, HomeDirectoryFromThePasswordFile) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> home;
    };
    // A line counts only with exactly seven fields: "/short" has six and "/long" eight. The id
    // must be all digits and is compared as a number, so "01000" matches 1000 while "+1000", "
    // 1000" and "1000x" do not.
    const std::vector<Case> cases = {
        {"the user's entry among others",
         "root:x:0:0:root:/root:/bin/sh\nme:x:1000:1000:Me,,,:/home/me:/bin/bash\n", "/home/me"},
        {"last line without a line break",
         "root:x:0:0:root:/root:/bin/sh\nme:x:1000:1::/home/me:", "/home/me"},
        {"the first of two entries decides", "a:x:1000:1::/first:\nb:x:1000:1::/second:\n",
         "/first"},
        {"no entry for the user", "root:x:0:0:root:/root:/bin/sh\n", std::nullopt},
        {"an empty home directory", "me:x:1000:1:::/bin/sh\n", std::nullopt},
        {"an id that only begins with the user's", "a:x:10001:1::/other:\nb:x:1000:1::/mine:\n",
         "/mine"},
        {"ids that are not plain decimal",
         "a:x:+1000:1::/plus:\nb:x: 1000:1::/blank:\n"
         "c:x:1000x:1::/suffix:\nd:x::1::/empty:\n",
         std::nullopt},
        {"lines with too few or too many fields",
         "a:x:1000:1:/short:\nb:x:1000:1::/long::extra\n+::::::\n\n", std::nullopt},
        {"leading zeros name the same id", "a:x:01000:1::/zeros:\n", "/zeros"},
        {"an empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarnwick::runner::home_in_password_file(c.content, 1000), c.home);
    }
}

// The terminal's variables as a run reads them from the process's environment.
tarnwick::runner::TerminalVariables terminal_variables_of_a_run() {
    // With only a program name there are no options, so the terminal settings come from the
    // environment.
    const std::string args[] = {"program"};
    const tarnwick::runner::ParseOutcome outcome =
        tarnwick::runner::parse_command_line(args, tarnwick::runner::Environment::process());
    // std::get throws if parsing ended in anything but Parsed, which fails the test.
    return std::get<tarnwick::runner::Parsed>(outcome.result).settings.terminal;
}

TEST(TerminalDatabase, ReadsTheProcessEnvironment) {
    {
        ScopedEnv e;
        e.set("TERM", "xterm");
        // TERMINFO keeps its bytes as they are, even 0xff, which is never valid in UTF-8.
        e.set("TERMINFO", "/raw/\xff/bytes");
        e.set("TERMINFO_DIRS", std::nullopt);
        e.set("HOME", "/home/someone");
        e.set("MSYSCON", "mintty.exe");
        const TerminalEnvironment env = TerminalEnvironment::from(terminal_variables_of_a_run());
        EXPECT_EQ(env.term, "xterm");
        EXPECT_EQ(env.terminfo, "/raw/\xff/bytes");
        EXPECT_EQ(env.terminfo_dirs, std::nullopt);
        EXPECT_EQ(env.home, "/home/someone");
        EXPECT_TRUE(env.mintty);
    }
    {
        // Text variables with invalid UTF-8 count as unset; then the defaults, with the home
        // directory, apply.
        ScopedEnv e;
        e.set("TERM", "xterm\xff");
        e.set("TERMINFO", std::nullopt);
        // One bad byte drops the whole variable, including the valid entry "/b".
        e.set("TERMINFO_DIRS", "/a\xc0:/b");
        // An empty HOME is treated like an unset one, so the password entry decides.
        e.set("HOME", "");
        // The trailing space matters: MSYSCON must match exactly, and the next block shows that
        // case counts too.
        e.set("MSYSCON", "mintty.exe ");
        const TerminalEnvironment env = TerminalEnvironment::from(terminal_variables_of_a_run());
        EXPECT_EQ(env.term, std::nullopt);
        EXPECT_EQ(env.terminfo, std::nullopt);
        EXPECT_EQ(env.terminfo_dirs, std::nullopt);
        EXPECT_EQ(env.home, passwd_home());
        EXPECT_FALSE(env.mintty);
    }
    {
        ScopedEnv e;
        // Empty values of TERM and TERMINFO_DIRS must arrive as empty strings, not as unset, since
        // the search treats the two differently.
        e.set("TERM", "");
        e.set("TERMINFO_DIRS", "");
        e.set("HOME", std::nullopt);
        e.set("MSYSCON", "MINTTY.EXE");
        const TerminalEnvironment env = TerminalEnvironment::from(terminal_variables_of_a_run());
        EXPECT_EQ(env.term, "");
        EXPECT_EQ(env.terminfo_dirs, "");
        EXPECT_FALSE(env.mintty);
    }
    {
        ScopedEnv e;
        e.set("HOME", std::nullopt);
        e.set("TERMINFO_DIRS", std::nullopt);
        EXPECT_EQ(TerminalEnvironment::from(terminal_variables_of_a_run()).home, passwd_home());
    }
}

}  // namespace
