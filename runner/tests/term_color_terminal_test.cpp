/*
 * Tests which bytes a ColorTerminal writes for a given terminal description, when colour is
 * switched on, and how the output channel is chosen from the environment. The tests of written
 * bytes build a description in memory with describe and wrap it in a Terminal, whose channel
 * writes into a string through RecordingSink. The last test takes the full path instead: it
 * installs a compiled description in a temporary directory, points the environment there with
 * ScopedVar and opens the channel from the variables as parsed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "support/terminfo_builder.hpp"
#include "term/color_flag.hpp"
#include "term/color_terminal.hpp"

namespace {

using tarnwick::runner::ColorMode;
using tarnwick::runner::ColorTerminal;
using tarnwick::runner::IoError;
using tarnwick::runner::IoErrorKind;
using tarnwick::runner::IoResult;
using tarnwick::runner::MaybeIoError;
using tarnwick::runner::TerminalDescription;

// Records what reaches standard output; fails writes on demand.
class RecordingSink final : public tarnwick::runner::OutputChannel {
  public:
    explicit RecordingSink(std::string& bytes, bool& fail) : bytes_(bytes), fail_(fail) {}
    MaybeIoError write(std::string_view bytes) override {
        if (fail_) {
            // Nothing is recorded on failure; the tests expect this error to come back as
            // BrokenPipe.
            return IoError::from_errno(EPIPE);
        }
        bytes_ += bytes;
        return std::nullopt;
    }
    MaybeIoError flush() override {
        // The marker makes a flush visible among the bytes, so a comparison also checks where it
        // happened.
        bytes_ += "<flush>";
        return std::nullopt;
    }

  private:
    std::string& bytes_;
    bool& fail_;
};

// The sink inside channel refers to out and fail, so these are declared first: they are built
// before it and destroyed after it. For the same reason a Terminal must not be moved once built.
struct Terminal {
    std::string out;
    bool fail = false;
    std::unique_ptr<ColorTerminal> channel;

    explicit Terminal(TerminalDescription d)
        : channel(std::make_unique<ColorTerminal>(std::make_unique<RecordingSink>(out, fail),
                                                  std::move(d))) {}
};

TerminalDescription describe(std::optional<std::uint32_t> colors,
                             tarnwick::runner::CapabilityMap<std::string> strings) {
    TerminalDescription d;
    d.names = {"test"};
    // Without a value the capability is left out altogether, which is a different case from a
    // count of 0.
    if (colors) {
        d.numbers.emplace("colors", *colors);
    }
    d.strings = std::move(strings);
    return d;
}

// %p1 pushes the colour and %d prints it, so colour 2 gives "\x1b[32m".
const std::string SETAF = "\x1b[3%p1%dm";
const std::string SETAB = "\x1b[4%p1%dm";
// Three ranges: below 8 prints 3 and the colour, below 16 prints 9 and the colour less 8, and the
// rest use the 38;5 form. So 9 gives "\x1b[91m" and 200 gives "\x1b[38;5;200m".
const std::string XTERM_SETAF = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// The free function and the channel must agree on the count, and a missing capability gives 0
// rather than an error. The count 0x1000000 does not fit in 16 bits, so it shows that no narrowing
// takes place.
TEST(ColorTerminal, CountsColoursOnlyWithBothColourCapabilities) {
    struct Case {
        const char* what;
        TerminalDescription d;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"both", describe(256, {{"setaf", SETAF}, {"setab", SETAB}}), 256},
        {"no setab", describe(256, {{"setaf", SETAF}}), 0},
        {"no setaf", describe(256, {{"setab", SETAB}}), 0},
        {"no colors", describe(std::nullopt, {{"setaf", SETAF}, {"setab", SETAB}}), 0},
        {"32-bit count", describe(0x1000000, {{"setaf", SETAF}, {"setab", SETAB}}), 0x1000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::runner::color_count_of(c.d), c.expected) << c.what;
        EXPECT_EQ(Terminal(c.d).channel->color_count(), c.expected) << c.what;
    }
}

// A colour from 8 to 15 that is not below the terminal's count is lowered by 8 and then compared
// again. With 8 colours 9 becomes 1 and is written; with 0 colours 1 is still out of range, so
// nothing is. Colour 16 is not lowered.
TEST(ColorTerminal, SetsTheForegroundWhenTheTerminalCanShowIt) {
    struct Case {
        std::optional<std::uint32_t> colors;
        std::string setaf;
        std::uint32_t color;
        bool wrote;
        std::string bytes;
    };
    const Case cases[] = {
        {8, SETAF, 2, true, "\x1b[32m"},
        {8, SETAF, 7, true, "\x1b[37m"},
        // A bright colour beyond the terminal's range is shown dim.
        {8, SETAF, 9, true, "\x1b[31m"},
        {8, SETAF, 15, true, "\x1b[37m"},
        {16, XTERM_SETAF, 9, true, "\x1b[91m"},
        {256, XTERM_SETAF, 200, true, "\x1b[38;5;200m"},
        // Nothing the terminal cannot show.
        {8, SETAF, 16, false, ""},
        {8, SETAF, 8 + 8, false, ""},
        {12, SETAF, 13, true, "\x1b[35m"},  // 13 is not below 12: shown as 5
        {std::nullopt, SETAF, 1, false, ""},
        {0, SETAF, 9, false, ""},
    };
    for (const Case& c : cases) {
        Terminal t(describe(c.colors, {{"setaf", c.setaf}, {"setab", SETAB}}));
        const IoResult<bool> r = t.channel->set_foreground(c.color);
        // A colour that cannot be shown is no error: the call succeeds with false and writes
        // nothing.
        ASSERT_TRUE(r.ok()) << c.color;
        EXPECT_EQ(r.value(), c.wrote) << "colour " << c.color << " of " << c.colors.value_or(0);
        EXPECT_EQ(t.out, c.bytes) << "colour " << c.color << " of " << c.colors.value_or(0);
    }
}

// The order of preference is sgr0, then sgr, then op. An sgr0 that is present but empty still
// wins, so the result is true with no bytes written.
TEST(ColorTerminal, ResetsWithTheFirstResetCapabilityPresent) {
    // Each conditional adds its part only for a parameter other than 0: with all at 0 both ";7"
    // and ";4" drop out and "\x1b[0m" remains.
    const std::string sgr = "\x1b[0%?%p1%t;7%;%?%p2%t;4%;m";
    struct Case {
        tarnwick::runner::CapabilityMap<std::string> strings;
        bool wrote;
        std::string bytes;
    };
    const Case cases[] = {
        {{{"sgr0", "\x1b(B\x1b[m"}, {"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b(B\x1b[m"},
        {{{"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b[0m"},  // all parameters 0
        {{{"op", "\x1b[39;49m"}}, true, "\x1b[39;49m"},
        {{{"sgr0", ""}, {"op", "\x1b[39;49m"}}, true, ""},  // present, though empty
        {{{"setaf", SETAF}}, false, ""},
    };
    for (const Case& c : cases) {
        Terminal t(describe(8, c.strings));
        const IoResult<bool> r = t.channel->reset_attributes();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), c.wrote);
        EXPECT_EQ(t.out, c.bytes);
    }
}

// Two sources of failure: a capability string that cannot be expanded, and a sink that refuses the
// bytes.
TEST(ColorTerminal, ExpansionAndWriteFailuresAreIoErrors) {
    // In setaf, %+ needs two operands but only one was pushed. In sgr0, %l wants a string but
    // finds the number 0 on top.
    Terminal t(describe(8, {{"setaf", "\x1b[3%p1%+m"}, {"setab", SETAB}, {"sgr0", "%p1%{0}%l"}}));
    const IoResult<bool> set = t.channel->set_foreground(1);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(set.error().render(), "Custom { kind: InvalidData, error: \"stack is empty\" }");
    const IoResult<bool> reset = t.channel->reset_attributes();
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error().render(),
              "Custom { kind: InvalidData, error: \"a non-str was used with %l\" }");
    // The literal start of setaf comes before the faulty operator, yet not even that part may
    // reach the output.
    EXPECT_EQ(t.out, "");

    Terminal broken(describe(8, {{"setaf", SETAF}, {"setab", SETAB}, {"sgr0", "\x1b[m"}}));
    // The sink holds a reference to this flag, so setting it after construction takes effect on
    // the next write.
    broken.fail = true;
    for (const IoResult<bool>& r :
         {broken.channel->set_foreground(1), broken.channel->reset_attributes()}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), IoErrorKind::BrokenPipe);
    }
}

TEST(ColorTerminal, PassesReportBytesThroughUnchanged) {
    Terminal t(describe(8, {{"setaf", SETAF}, {"setab", SETAB}, {"sgr0", "\x1b[m"}}));
    EXPECT_EQ(
        tarnwick::runner::write_colored(*t.channel, true, "ok", tarnwick::runner::COLOR_GREEN),
        std::nullopt);
    // The text looks like a capability with a parameter but must come out as written: only
    // capability strings are expanded, never report text.
    EXPECT_EQ(tarnwick::runner::write_plain(*t.channel, " %p1%d\n"), std::nullopt);
    EXPECT_EQ(t.out, "\x1b[32mok\x1b[m<flush> %p1%d\n<flush>");
}

TEST(ColorFlag, AlwaysNeverOrAutoOnACapturedTerminal) {
    struct Case {
        ColorMode mode;
        bool capture_disabled;
        bool terminal;
        bool expected;
    };
    // Always and Never ignore the other two inputs. Auto gives colour in one combination only: a
    // terminal with capture left on.
    const Case cases[] = {
        {ColorMode::Always, false, false, true}, {ColorMode::Always, true, false, true},
        {ColorMode::Never, false, true, false},  {ColorMode::Never, true, true, false},
        {ColorMode::Auto, false, true, true},    {ColorMode::Auto, true, true, false},
        {ColorMode::Auto, false, false, false},  {ColorMode::Auto, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::runner::color_enabled(c.mode, c.capture_disabled, c.terminal),
                  c.expected)
            << static_cast<int>(c.mode) << c.capture_disabled << c.terminal;
    }
    // Under the test runner standard output is whatever the caller made it; the process-level
    // form must agree with the terminal test it makes.
    const bool terminal = ::isatty(1) == 1;
    EXPECT_EQ(tarnwick::runner::color_enabled(ColorMode::Auto, false), terminal);
    EXPECT_TRUE(tarnwick::runner::color_enabled(ColorMode::Always, true));
}

// Sets a variable, or removes it when value is null, and on destruction restores the earlier
// state, including that it was not set. The environment belongs to the whole process, so nothing
// else may read or change it at the same time.
class ScopedVar {
  public:
    ScopedVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the pointer from getenv may not survive the setenv or
            // unsetenv below.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The terminal's variables as a run reads them from the process's environment.
tarnwick::runner::TerminalVariables terminal_variables_of_a_run() {
    // With no options on the command line, the terminal settings can come only from the
    // environment.
    const std::string args[] = {"program"};
    const tarnwick::runner::ParseOutcome outcome =
        tarnwick::runner::parse_command_line(args, tarnwick::runner::Environment::process());
    // std::get throws when parsing ended in anything but Parsed, which fails the calling test.
    return std::get<tarnwick::runner::Parsed>(outcome.result).settings.terminal;
}

TEST(ColorTerminal, OpensTheDescriptionNamedByTheEnvironment) {
    test_support::TempDir db;
    test_support::DescriptionSpec wanted;
    wanted.names = "made-here|terminal made by the test";
    // 70000 is above 65535 and needs the format with 32-bit numbers; in 16 bits it would be cut to
    // 4464.
    wanted.wide_numbers = true;
    wanted.numbers = {{"colors", 70000}};
    wanted.strings = {{"setaf", SETAF}, {"setab", SETAB}, {"sgr0", "\x1b[m"}};
    test_support::install_description(db.path(), "made-here", compile_description(wanted).encode());

    // Cleared so that the caller's own settings cannot affect the result; TERMINFO then names the
    // test's database.
    ScopedVar dirs("TERMINFO_DIRS", nullptr);
    ScopedVar mintty("MSYSCON", nullptr);
    ScopedVar terminfo("TERMINFO", db.path().c_str());
    {
        ScopedVar term("TERM", "made-here");
        const std::unique_ptr<tarnwick::runner::OutputChannel> out =
            tarnwick::runner::open_output_channel(terminal_variables_of_a_run());
        const auto* terminal = dynamic_cast<const ColorTerminal*>(out.get());
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(terminal->description().names,
                  (std::vector<std::string>{"made-here", "terminal made by the test"}));
        EXPECT_EQ(terminal->color_count(), 70000u);
    }
    // Null removes TERM, and the second name has no entry in the database. The cast gives both
    // elements the same type, which the braced list needs.
    for (const char* term : {static_cast<const char*>(nullptr), "not-in-the-database"}) {
        ScopedVar unset("TERM", term);
        const std::unique_ptr<tarnwick::runner::OutputChannel> out =
            tarnwick::runner::open_output_channel(terminal_variables_of_a_run());
        // Checked first because dynamic_cast also gives null for a null pointer, and the next
        // check would then pass without any channel.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(dynamic_cast<const ColorTerminal*>(out.get()), nullptr);
        // A plain channel has no colours to set.
        EXPECT_FALSE(out->set_foreground(1).value());
        EXPECT_FALSE(out->reset_attributes().value());
    }
}

}  // namespace
