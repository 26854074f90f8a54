#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/block_positions.hpp"

namespace runner {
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

}  // namespace
}  // namespace runner
