// Colour through the real program: the environment names a description built here, and the
// report's result words arrive wrapped in that description's own control strings.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/spawn.hpp"
#include "support/terminfo_builder.hpp"

namespace {

using test_support::DescriptionSpec;
using test_support::RunOptions;
using test_support::RunResult;

// Counts matches that do not overlap, as each search resumes behind the last match. The piece must
// not be empty: find would then return the same position forever and the loop would not end.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

// Builds the eight-colour description the cases start from. Its reset is the readable text
// "<reset>" and not an escape sequence, so resets can be counted apart from colours, and a run
// that writes only resets leaves no escape byte in the output.
DescriptionSpec colour_terminal(const std::string& names) {
    DescriptionSpec wanted;
    wanted.names = names;
    wanted.numbers = {{"colors", 8}};
    wanted.strings = {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "<reset>"}};
    return wanted;
}

RunResult run(const std::vector<std::string>& args,
              std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.env = std::move(env);
    return test_support::run_program(test_support::program_path("diag_fellmoor"), args, options);
}

// Four check lines and the summary each colour one "ok".
constexpr std::size_t OK_WORDS = 5;

TEST(ColorOutput, ResultWordsUseTheTerminalsOwnStrings) {
    test_support::TempDir db;
    test_support::TempDir home;
    // Compiles the description and stores it under the given terminal name. With hex set, the file
    // goes into the directory named by the first character's code: "xterm" lands in 78/ and not in
    // x/.
    const auto install = [](const std::string& dir, const std::string& term,
                            const DescriptionSpec& wanted, bool hex = false) {
        test_support::install_description(dir, term, compile_description(wanted).encode(), hex);
    };
    install(db.path(), "made", colour_terminal("made"));
    DescriptionSpec wide = colour_terminal("wide");
    // 70000 is above 65535 and does not fit a 16-bit number, so this description needs the 32-bit
    // number format.
    wide.wide_numbers = true;
    wide.numbers["colors"] = 70000;
    install(db.path(), "wide", wide);
    DescriptionSpec no_setab = colour_terminal("no-setab");
    // Without setab the colour count is 0 and no foreground is written, yet the reset does not
    // depend on that count.
    no_setab.strings.erase("setab");
    install(db.path(), "no-setab", no_setab);
    install(db.path(), "xterm", colour_terminal("xterm"), true);
    test_support::RawDescription broken = compile_description(colour_terminal("broken"));
    // Moves the last string offset ten bytes past the end of the string table. The file is still
    // found under its name, so this case tests the refusal of its content and not a failed search.
    broken.offsets.back() = static_cast<std::uint16_t>(broken.table.size() + 10);
    test_support::install_description(db.path(), "broken", broken.encode());
    install(home / ".terminfo", "made-home", colour_terminal("made-home"));
    // Writing the placeholder creates db/q/q. That directory must exist, or the system could not
    // resolve the ".." in db/q/q/../made and the case would pass for the wrong reason.
    test_support::write_bytes(db / "q/q/placeholder", "");
    test_support::write_bytes(db / "q/made", compile_description(colour_terminal("q")).encode());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::size_t coloured;  // "ok" words in green with the reset after them
        // Counts every reset in the output, with or without a coloured word before it; without
        // setab there are five resets and no green word.
        std::size_t resets;
    };
    const std::string& dir = db.path();
    const Case cases[] = {
        {"always",
         {"--color", "always"},
         {{"TERM", "made"}, {"TERMINFO", dir}},
         OK_WORDS,
         OK_WORDS},
        {"32-bit numbers",
         {"--color", "always"},
         {{"TERM", "wide"}, {"TERMINFO", dir}},
         OK_WORDS,
         OK_WORDS},
        {"hexadecimal directory",
         {"--color", "always"},
         {{"TERM", "xterm"}, {"TERMINFO", dir}},
         OK_WORDS,
         OK_WORDS},
        {"no setab: no colour, still the reset",
         {"--color", "always"},
         {{"TERM", "no-setab"}, {"TERMINFO", dir}},
         0,
         OK_WORDS},
        {"never", {"--color", "never"}, {{"TERM", "made"}, {"TERMINFO", dir}}, 0, 0},
        {"auto into a pipe", {}, {{"TERM", "made"}, {"TERMINFO", dir}}, 0, 0},
        {"no TERM", {"--color", "always"}, {{"TERMINFO", dir}}, 0, 0},
        {"TERM not in the database",
         {"--color", "always"},
         {{"TERM", "elsewhere"}, {"TERMINFO", dir}},
         0,
         0},
        {"invalid description",
         {"--color", "always"},
         {{"TERM", "broken"}, {"TERMINFO", dir}},
         0,
         0},
        // Without the guard, db/q/q/../made would be the description at db/q/made.
        {"TERM leaving the database",
         {"--color", "always"},
         {{"TERM", "q/../made"}, {"TERMINFO", dir}},
         0,
         0},
        {"home database",
         {"--color", "always"},
         {{"TERM", "made-home"}, {"HOME", home.path()}},
         OK_WORDS,
         OK_WORDS},
        {"empty TERMINFO_DIRS skips the home database",
         {"--color", "always"},
         {{"TERM", "made-home"}, {"HOME", home.path()}, {"TERMINFO_DIRS", ""}},
         0,
         0},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args, c.env);
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        // Green is colour 2, so setaf expands to ESC[32m. The match spans colour, word and reset,
        // which also proves that nothing is written between them.
        EXPECT_EQ(count(r.out, "\x1b[32mok<reset>"), c.coloured) << c.what << "\n" << r.out;
        EXPECT_EQ(count(r.out, "<reset>"), c.resets) << c.what << "\n" << r.out;
        // With no reset expected there must be no escape byte either; the two counts alone would
        // miss a colour that is set and not reset.
        if (c.resets == 0) {
            EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.what << "\n" << r.out;
        }
    }
}

// The built-in description resets with ESC[0m, so the expected text differs from that of the
// descriptions made above.
TEST(ColorOutput, MinttyHasABuiltInDescription) {
    const RunResult r =
        run({"--color", "always"}, {{"TERM", "unknown"}, {"MSYSCON", "mintty.exe"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.out, "\x1b[32mok\x1b[0m"), OK_WORDS) << r.out;
}

TEST(ColorOutput, AnExpansionErrorEndsTheRunAsAnOutputError) {
    test_support::TempDir db;
    DescriptionSpec wanted = colour_terminal("bad");
    // %p1 pushes a number and %s refuses it, so the description loads well and fails only when the
    // first result word is to be coloured.
    wanted.strings["setaf"] = "\x1b[3%p1%sm";
    test_support::install_description(db.path(), "bad", compile_description(wanted).encode());
    const RunResult r = run({"--color", "always"}, {{"TERM", "bad"}, {"TERMINFO", db.path()}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err,
              "error: io error when listing tests: Custom { kind: InvalidData, error: "
              "\"non-number on stack with %s\" }\n");
    // The ESC[3 before the failing operator must not reach the output: a failed expansion gives no
    // bytes at all.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

}  // namespace
