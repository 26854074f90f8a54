#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "term/param_string.hpp"

namespace {

using tarnwick::runner::expand_capability;

struct Case {
    std::string capability;
    std::vector<std::int32_t> params;
    std::string expected;
};

std::string describe(const Case& c) {
    std::string out = "\"" + c.capability + "\" with";
    for (std::int32_t p : c.params) {
        out += " " + std::to_string(p);
    }
    return out;
}

void expect_bytes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const tarnwick::runner::Expansion e = expand_capability(c.capability, c.params);
        EXPECT_FALSE(e.error.has_value()) << describe(c) << ": " << e.error.value_or("");
        EXPECT_EQ(e.bytes, c.expected) << describe(c);
    }
}

void expect_errors(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const tarnwick::runner::Expansion e = expand_capability(c.capability, c.params);
        EXPECT_EQ(e.error.value_or("<expanded: " + e.bytes + ">"), c.expected) << describe(c);
    }
}

TEST(ParamString, CopiesBytesAndPushesValues) {
    expect_bytes({
        {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
        {"plain \x01\xff bytes", {}, "plain \x01\xff bytes"},
        {"100%%", {}, "100%"},
        {"%p1%p2%p3%p4%p5%p6%p7%p8%p9%d%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "987654321"},
        {"%p9%d%p1%d", {1}, "01"},                        // parameters not passed are 0
        {"%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "1"},  // a tenth is ignored
        {"%'x'%d%'%'%d%'''%d", {}, "1203739"},
        {"%{0}%d%{42}%d%{}%d%{2147483647}%d",
         {},
         "0420"
         "2147483647"},
        {"%p1%c%p2%c%p3%c",
         {65, 0, 0x141},
         "A\x80"
         "A"},  // 0 is sent as 0x80; low byte only
        {"%p1%Pa%p2%PZ%ga%gZ%d%d", {7, 9}, "97"},
        {"%gb%d%gB%d", {}, "00"},  // variables start at 0
        {"%i%p1%d;%p2%d;%p3%d", {4, 9, 1}, "5;10;1"},
        {"%i%i%p1%d", {0}, "2"},
    });
}

TEST(ParamString, ArithmeticLogicAndComparison) {
    expect_bytes({
        {"%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d %p1%p2%/%d %p1%p2%m%d", {17, 5}, "22 12 85 3 2"},
        {"%p1%p2%/%d %p1%p2%m%d", {-17, 5}, "-3 -2"},  // truncating division
        {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d", {12, 10}, "8 14 6 -13"},
        {"%p1%p2%=%d%p1%p1%=%d%p1%p2%<%d%p1%p2%>%d", {3, 4}, "0110"},
        {"%p1%p2%A%d%p1%p3%A%d%p1%p3%O%d%p3%p3%O%d", {1, 2, -1}, "1010"},
        {"%p1%p2%A%d", {1, 2}, "1"},
        {"%p1%!%d%p2%!%d%p3%!%d", {0, -4, 5}, "110"},
        // Arithmetic wraps at 32 bits.
        {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        {"%p1%{1}%-%d", {INT_MIN}, "2147483647"},
        {"%{65536}%{65536}%*%d", {}, "0"},
    });
}

// Outcomes the language leaves open: they give a defined value and never stop the program.
TEST(ParamString, DivisionEdgesGiveDefinedValues) {
    expect_bytes({
        {"%p1%{0}%/%d", {7}, "0"},
        {"%p1%{0}%m%d", {7}, "0"},
        {"%p1%{1}%-%{0}%/%d", {INT_MIN}, "0"},
        {"%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
        {"%p1%p2%m%d", {INT_MIN, -1}, "0"},
    });
}

TEST(ParamString, Conditionals) {
    const std::string xterm_setaf =
        "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    expect_bytes({
        {xterm_setaf, {1}, "\x1b[31m"},
        {xterm_setaf, {9}, "\x1b[91m"},
        {xterm_setaf, {200}, "\x1b[38;5;200m"},
        {"%?%p1%tyes%;", {0}, ""},
        {"%?%p1%tyes%;!", {3}, "yes!"},
        {"%?%p1%tA%eB%;", {-1}, "A"},  // any non-zero value is true
        // Nested conditionals are skipped whole, in both the then and the else branch.
        {"%?%p1%t[%?%p2%ta%eb%;]%e(%?%p2%tc%ed%;)%;", {0, 0}, "(d)"},
        {"%?%p1%t[%?%p2%ta%eb%;]%e(%?%p2%tc%ed%;)%;", {0, 1}, "(c)"},
        {"%?%p1%t[%?%p2%ta%eb%;]%e(%?%p2%tc%ed%;)%;", {1, 0}, "[b]"},
        {"%?%p1%t[%?%p2%ta%eb%;]%e(%?%p2%tc%ed%;)%;", {1, 1}, "[a]"},
        // "%%" inside a skipped branch is not an operator.
        {"%?%p1%t%%e%e-%;", {0}, "-"},
        // A false test without an else skips to the end of its conditional.
        {"<%?%p1%t%?%p2%tx%;%;>", {0, 1}, "<>"},
    });
}

TEST(ParamString, NumberFormats) {
    expect_bytes({
        {"%p1%d|%p1%o|%p1%x|%p1%X", {255}, "255|377|ff|FF"},
        {"%p1%d|%p1%o|%p1%x|%p1%X", {-1}, "-1|37777777777|ffffffff|FFFFFFFF"},
        {"%p1%d", {INT_MIN}, "-2147483648"},
        {"%p1%:d%p1%:x", {10}, "10a"},
        // Width pads with spaces, on the left or, with "-", on the right; a leading 0 is
        // part of the width, not a fill flag.
        {"[%p1%5d][%p1%:-5d][%p1%05d][%p1%0d][%p1%1d]", {42}, "[   42][42   ][   42][42][42]"},
        // Precision is the least number of characters of the number; a "-" is not one of
        // them, an explicit sign is.
        {"%p1%.3d", {5}, "005"},
        {"%p1%.3d", {-5}, "-005"},
        {"%p1%:+.3d", {5}, "+05"},
        {"%p1%:+.3d", {-5}, "-05"},
        {"%p1%:+d|%p1%:+d", {0}, "+0|+0"},
        {"%p1%.d|%p1%.0d", {0}, "0|0"},
        {"%p1%.12d|%p1%:+.12d", {INT_MIN}, "-002147483648|-02147483648"},
        {"[%p1%8.3d][%p1%:-8.3d][%p1%2.3d]", {-5}, "[    -005][-005    ][-005]"},
        // A space marks non-negative numbers, unless "+" is given.
        {"[%p1% d][%p1% .3d][%p1%: +d][%p1%:+ d]", {5}, "[ 5][ 005][+5][+5]"},
        {"[%p1% d]", {-5}, "[-5]"},
        // The alternate form: "0" before octal counts in the precision, "0x" before a
        // non-zero hexadecimal value does not.
        {"%p1%#o|%p1%#.3o|%p1%#.4o", {8}, "010|010|0010"},
        {"%p1%#o|%p1%#x|%p1%#X", {0}, "00|0|0"},
        {"%p1%#x|%p1%#X|%p1%#.4x|[%p1%#7x]|[%p1%:#-7x]",
         {255},
         "0xff|0XFF|0x00ff|[   0xff]|[0xff   ]"},
        {"%p1%.4x|%p1%.4o", {10}, "000a|0012"},
        {"%p1%:-#.3o|", {-1}, "037777777777|"},
    });
    // The largest width and precision accepted.
    const tarnwick::runner::Expansion wide =
        expand_capability("%p1%65535d", std::vector<std::int32_t>{7});
    EXPECT_EQ(wide.bytes, std::string(65534, ' ') + "7");
    const tarnwick::runner::Expansion precise =
        expand_capability("%p1%.65535d", std::vector<std::int32_t>{7});
    EXPECT_EQ(precise.bytes, std::string(65534, '0') + "7");
}

TEST(ParamString, Errors) {
    expect_errors({
        {"%c", {}, "stack is empty"},
        {"%d", {}, "stack is empty"},
        {"%:-5x", {}, "stack is empty"},
        {"%s", {}, "stack is empty"},
        {"%{1}%+", {}, "stack is empty"},
        {"%{1}%A", {}, "stack is empty"},
        {"%!", {}, "stack is empty"},
        {"%~", {}, "stack is empty"},
        {"%?%t%;", {}, "stack is empty"},
        {"%Pa", {}, "stack is empty"},
        {"%l", {}, "stack is empty"},
        {"%p1%l", {}, "a non-str was used with %l"},
        {"%p1%s", {}, "non-number on stack with %s"},
        {"%p1%:-5.2s", {}, "non-number on stack with %s"},
        {"%pa", {}, "bad param number"},
        {"%p0", {}, "bad param number"},
        {"%p%", {}, "bad param number"},
        {"%{1}%P1", {}, "bad variable name in %P"},
        {"%{1}%P[", {}, "bad variable name in %P"},
        {"%g@", {}, "bad variable name in %g"},
        {"%g{", {}, "bad variable name in %g"},
        {"%'ab'", {}, "malformed character constant"},
        {"x%'a", {}, "malformed character constant"},  // the closing quote is missing, not cut
        {"%{2147483648}", {}, "int constant too large"},
        {"%{99999999999999999999}", {}, "int constant too large"},
        {"%{12a}", {}, "bad int constant"},
        {"%{-1}", {}, "bad int constant"},
        {"%p1%5#d", {}, "invalid format specifier"},
        {"%p1%.2#d", {}, "invalid format specifier"},
        {"%p1%.2.3d", {}, "invalid format specifier"},
        {"%p1%::d", {}, "invalid format specifier"},
        {"%p1%:5:d", {}, "invalid format specifier"},
        {"%p1%:q", {}, "invalid format specifier"},
        {"%p1%#c", {}, "invalid format specifier"},
        {"%p1% -5d", {}, "invalid format specifier"},  // "-" and "+" are flags only after ":"
        {"%p1%#+x", {}, "invalid format specifier"},
        {"%p1%65536d", {}, "format width overflow"},
        {"%p1%:-99999999999999999999999d", {}, "format width overflow"},
        {"%p1%.65536d", {}, "format precision overflow"},
        {"%p1%5.99999999999d", {}, "format precision overflow"},
        {"%z", {}, "unrecognized format option z"},
        {"%E", {}, "unrecognized format option E"},
        {"%\xe9", {}, "unrecognized format option \xc3\xa9"},
        {std::string("%\0", 2), {}, std::string("unrecognized format option \0", 28)},
    });
    // An error discards what was expanded before it.
    const tarnwick::runner::Expansion e =
        expand_capability("abc%p1%s", std::vector<std::int32_t>{1});
    EXPECT_EQ(e.bytes, "");
}

TEST(ParamString, TemplatesCutShortEndQuietly) {
    expect_bytes({
        {"ab%", {}, "ab"},
        {"ab%p", {}, "ab"},
        {"%p1%d%{12", {3}, "3"},
        {"x%'", {}, "x"},
        {"x%:-5", {}, "x"},
        {"x%P", {}, "x"},
        {"<%?%p1%tnever closed", {0}, "<"},
    });
}

TEST(ParamString, EveryExpansionStartsWithFreshVariables) {
    EXPECT_EQ(expand_capability("%{5}%PA%{6}%Pa", {}).bytes, "");
    EXPECT_EQ(expand_capability("%gA%d%ga%d", {}).bytes, "00");
}

// Random templates built from the language's own characters, with extreme parameters: every
// one either expands or names its error, and none stops the program.
TEST(ParamString, SurvivesRandomTemplates) {
    std::mt19937 rng(7);
    const std::string alphabet = "%%%%%%pPg'{}0123456789+-*/m&|^=<>AO!~i?;tedoxXsc:#. laAzZ9\x80";
    const std::int32_t extremes[] = {0, 1, -1, 2, INT_MIN, INT_MAX, 65536, -65536};
    std::size_t expanded = 0;
    std::size_t failed = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string capability(rng() % 40, ' ');
        for (char& c : capability) {
            c = alphabet[rng() % alphabet.size()];
        }
        std::vector<std::int32_t> params(rng() % 11);
        for (std::int32_t& p : params) {
            p = (rng() % 2) ? extremes[rng() % 8] : static_cast<std::int32_t>(rng());
        }
        const tarnwick::runner::Expansion e = expand_capability(capability, params);
        if (e.error) {
            ++failed;
            EXPECT_FALSE(e.error->empty()) << capability;
            EXPECT_TRUE(e.bytes.empty()) << capability;
        } else {
            ++expanded;
        }
    }
    EXPECT_GT(expanded, 1000u);
    EXPECT_GT(failed, 1000u);
}

// Skipping branches is one pass over the template, however deeply conditionals nest.
TEST(ParamString, DeepNestingExpandsInOnePass) {
    std::string capability = "%?%{0}%t";
    for (int i = 0; i < 200000; ++i) {
        capability += "%?%{1}%tx";
    }
    for (int i = 0; i < 200000; ++i) {
        capability += "%;";
    }
    capability += "%e!%;";
    EXPECT_EQ(expand_capability(capability, {}).bytes, "!");
}

}  // namespace
