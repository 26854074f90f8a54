// The small text helpers every layer shares.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "support/block_positions.hpp"

namespace tarnwick::runner {
namespace {

TEST(Utf8Lossy, EachInvalidSequenceBecomesOneReplacementCharacter) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2"},
        // A lone continuation byte, a byte that never starts a sequence, an overlong form.
        {"\x80|\xff|\xc0\xaf", "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd"},
        // A sequence cut short stands for one replacement, however much of it is there.
        {"\xf0\x9f\x8c|\xe2\x82|\xf0\x9f", "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
        // Surrogates and code points above U+10FFFF are not UTF-8.
        {"\xed\xa0\x80\xf4\x90\x80\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        block_positions::expect_at_every_position(c.in, c.out, utf8_lossy);
        const bool valid = c.in == c.out;
        for (std::size_t pad = 0; pad <= 48; ++pad) {
            const std::string letters(pad, 'x');
            EXPECT_EQ(is_valid_utf8(letters + c.in), valid) << pad << " letters, then " << c.in;
            EXPECT_EQ(is_valid_utf8(c.in + letters), valid) << c.in << ", then " << pad;
        }
    }
}

TEST(TrimBlanks, RemovesBlanksAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  a b  ", "a b"},
        {"\n120000\n", "120000"},
        {"x", "x"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is not a blank
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(trim_blanks(text), expected) << "'" << text << "'";
    }
}

TEST(Utf8CharCount, CountsEveryLeadByte) {
    EXPECT_EQ(utf8_char_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(IntegerText, WritesEveryValueInItsBase) {
    EXPECT_EQ(IntegerText(0).view(), "0");
    EXPECT_EQ(IntegerText(std::numeric_limits<std::uint64_t>::max()).view(),
              "18446744073709551615");
    EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min()).view(), "-9223372036854775808");
    EXPECT_EQ(IntegerText(std::numeric_limits<std::uint64_t>::max(), 8).view(),
              "1777777777777777777777");
    EXPECT_EQ(IntegerText(0x1F600u, 16).view(), "1f600");
}

TEST(FixedText, RoundsToTheDecimalsOrWritesTheShortestText) {
    const std::tuple<double, std::optional<int>, std::string> cases[] = {
        {0.0625, 3, "0.062"},  // half to even on the exact value
        {0.0635, 3, "0.064"},  // 0.0635 is a little above its decimal text
        {2.5, 0, "2"},
        {1e21, std::nullopt, "1000000000000000000000"},
        {0.1, std::nullopt, "0.1"},
        {0.0, std::nullopt, "0"},
    };
    for (const auto& [value, decimals, expected] : cases) {
        EXPECT_EQ(fixed_text(value, decimals), expected) << value;
    }
    EXPECT_EQ(fixed_text(std::numeric_limits<double>::max()).size(), 309u);
}

}  // namespace
}  // namespace tarnwick::runner
