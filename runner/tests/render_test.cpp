#include "tarnwick/runner/render.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/block_positions.hpp"

namespace {

using tarnwick::runner::render;

TEST(RenderUnsigned, DecimalWithoutPaddingOrSeparators) {
    EXPECT_EQ(render(std::uint32_t{0}), "0");
    EXPECT_EQ(render(std::uint32_t{5}), "5");
    EXPECT_EQ(render(std::uint32_t{2131657273}), "2131657273");
    EXPECT_EQ(render(std::uint32_t{4294967295}), "4294967295");
    EXPECT_EQ(render(std::uint64_t{9}), "9");
    EXPECT_EQ(render(std::uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(RenderSigned, DecimalWithMinusForNegatives) {
    EXPECT_EQ(render(0), "0");
    EXPECT_EQ(render(1 + 1), "2");
    EXPECT_EQ(render(-3), "-3");
    EXPECT_EQ(render(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(render(9223372036854775807LL), "9223372036854775807");
}

template <class F>
struct FloatCase {
    F value;
    const char* text;
};

TEST(RenderFloat, SinglePrecisionValues) {
    const FloatCase<float> cases[] = {
        {24.0f, "24.0"},
        {192.0f, "192.0"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.4142135f, "1.4142135"},
        {-1.4142135f, "-1.4142135"},
        {-4.371139e-08f, "-4.371139e-8"},
        {-1.0000001f, "-1.0000001"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-5"},
        {1e16f, "1e16"},
        {0.1f, "0.1"},
        {20.5f, "20.5"},
        {1e15f, "1000000000000000.0"},
        {123456790.0f, "123456790.0"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
        // Judged in single precision: the float just below the float nearest 1e16 is decimal.
        {std::nextafter(1e16f, 0.0f), "9999999000000000.0"},
        {std::nextafter(1e-4f, 0.0f), "9.999999e-5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(c.value), c.text) << "bits " << std::bit_cast<std::uint32_t>(c.value);
    }
}

TEST(RenderFloat, DoublePrecisionValues) {
    const FloatCase<double> cases[] = {
        {2.3283064e-10, "2.3283064e-10"},
        {2.3283064365386963e-10, "2.3283064365386963e-10"},
        {0.5521346725954254, "0.5521346725954254"},
        {0.9999999840739188, "0.9999999840739188"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {1e-4, "0.0001"},
        {std::nextafter(1e-4, 0.0), "9.999999999999999e-5"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(c.value), c.text) << "bits " << std::bit_cast<std::uint64_t>(c.value);
    }
}

// The same decimal digits read as a 32-bit and as a 64-bit value differ: each width renders
// with the digits of its own precision.
TEST(RenderFloat, EachWidthUsesItsOwnDigits) {
    EXPECT_EQ(render(0.1f), "0.1");
    EXPECT_EQ(render(static_cast<double>(0.1f)), "0.10000000149011612");
}

// Sweep: every rendering reads back as the same value in the same width, uses the form its
// magnitude calls for, and has no shorter digit sequence that reads back as the value.

template <class F>
struct Width;
template <>
struct Width<float> {
    using Bits = std::uint32_t;
    static constexpr float SMALL = 1e-4f;
    static constexpr float LARGE = 1e16f;
};
template <>
struct Width<double> {
    using Bits = std::uint64_t;
    static constexpr double SMALL = 1e-4;
    static constexpr double LARGE = 1e16;
};

// Reads `text` (decimal digits with an optional exponent) in width F; false when it does not
// parse or lies outside the width's range.
template <class F>
bool read_back(const std::string& text, F& out) {
#if defined(__cpp_lib_to_chars)
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
#else
    // A C++ library without the floating-point from_chars yet (LLVM's 14) reads it with the C
    // library, which rounds alike; past the width's range it gives an infinity with ERANGE.
    char* end = nullptr;
    errno = 0;
    if constexpr (std::is_same_v<F, float>) {
        out = std::strtof(text.c_str(), &end);
    } else {
        out = std::strtod(text.c_str(), &end);
    }
    return end == text.c_str() + text.size() && !(errno == ERANGE && std::isinf(out));
#endif
}

// "1999" -> "2000", "9" -> "10".
std::string increment_decimal(std::string digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// The significant digits d1..dn and the exponent k of a rendering, value = 0.d1..dn x 10^k.
struct Significand {
    std::string digits;
    long k = 0;
};

Significand significand_of(std::string_view body) {
    Significand s;
    const std::size_t e_at = body.find('e');
    const std::string_view mantissa = body.substr(0, e_at);
    const std::size_t dot = mantissa.find('.');
    const std::string_view int_part = mantissa.substr(0, dot);
    const std::string_view frac_part =
        dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    std::string all = std::string(int_part) + std::string(frac_part);
    long k = static_cast<long>(int_part.size());
    if (e_at != std::string_view::npos) {
        k += std::stol(std::string(body.substr(e_at + 1)));
    }
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        return s;
    }
    k -= static_cast<long>(first);
    all.erase(0, first);
    all.erase(all.find_last_not_of('0') + 1);
    s.digits = all;
    s.k = k;
    return s;
}

template <class F>
void expect_faithful(F value) {
    using Bits = typename Width<F>::Bits;
    const std::string text = render(value);
    SCOPED_TRACE("bits " + std::to_string(std::bit_cast<Bits>(value)) + " rendered " + text);

    if (std::isnan(value)) {
        EXPECT_EQ(text, "NaN");
        return;
    }
    F back{};
    ASSERT_TRUE(read_back(text, back));
    EXPECT_EQ(std::bit_cast<Bits>(back), std::bit_cast<Bits>(value));

    const std::string body = std::signbit(value) ? text.substr(1) : text;
    EXPECT_EQ(text.starts_with('-'), std::signbit(value));
    const F magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        EXPECT_EQ(body, "inf");
        return;
    }
    static const std::regex EXPONENTIAL(R"([1-9](\.[0-9]*[1-9])?e-?[1-9][0-9]*)");
    static const std::regex DECIMAL(R"((0|[1-9][0-9]*)\.([0-9]*[1-9]|0))");
    const bool exponential =
        magnitude != 0 && (magnitude < Width<F>::SMALL || magnitude >= Width<F>::LARGE);
    if (exponential) {
        EXPECT_TRUE(std::regex_match(body, EXPONENTIAL)) << "expected the exponential form";
    } else {
        EXPECT_TRUE(std::regex_match(body, DECIMAL)) << "expected the decimal form";
        if (std::trunc(magnitude) == magnitude) {
            EXPECT_TRUE(body.ends_with(".0"));
        }
    }

    // No sequence of one digit fewer reads back as the value: the two nearest such sequences,
    // the digits cut short and that rounded up, both miss it.
    const Significand s = significand_of(body);
    if (s.digits.size() > 1) {
        const std::string cut = s.digits.substr(0, s.digits.size() - 1);
        const long exponent = s.k - static_cast<long>(cut.size());
        for (const std::string& candidate : {cut, increment_decimal(cut)}) {
            F shorter{};
            const std::string shorter_text = candidate + "e" + std::to_string(exponent);
            if (read_back(shorter_text, shorter)) {
                EXPECT_NE(shorter, magnitude) << shorter_text << " is shorter and reads back";
            }
        }
    }
}

template <class F>
std::vector<F> edge_values() {
    using L = std::numeric_limits<F>;
    std::vector<F> edges = {
        F(0),     -F(0),    L::infinity(), -L::infinity(), L::quiet_NaN(), L::denorm_min(),
        L::min(), L::max(), L::epsilon(),  F(1),           F(0.1),         F(0.5),
        F(9.5),   F(10),    F(1e15),
    };
    // The largest subnormal, and signalling and negative NaNs by bit pattern.
    edges.push_back(std::nextafter(L::min(), F(0)));
    edges.push_back(L::signaling_NaN());
    edges.push_back(-L::quiet_NaN());
    // Fifty steps either side of each threshold, in the value's own precision.
    for (const F threshold : {Width<F>::SMALL, Width<F>::LARGE}) {
        F below = threshold;
        F above = threshold;
        edges.push_back(threshold);
        for (int i = 0; i < 50; ++i) {
            below = std::nextafter(below, F(0));
            above = std::nextafter(above, L::infinity());
            edges.push_back(below);
            edges.push_back(above);
        }
    }
    // Powers of ten and their neighbours across the whole range.
    for (int e = L::min_exponent10 - 1; e <= L::max_exponent10; ++e) {
        const F p = static_cast<F>(std::pow(10.0L, e));
        if (p == 0 || std::isinf(p)) {
            continue;
        }
        edges.push_back(p);
        edges.push_back(std::nextafter(p, F(0)));
        edges.push_back(std::nextafter(p, L::infinity()));
    }
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i) {
        edges.push_back(-edges[i]);
    }
    return edges;
}

template <class F>
void sweep() {
    using Bits = typename Width<F>::Bits;
    for (const F value : edge_values<F>()) {
        expect_faithful(value);
    }
    std::mt19937_64 random(0x5EED);
    for (int i = 0; i < 20000; ++i) {
        expect_faithful(std::bit_cast<F>(static_cast<Bits>(random())));
    }
    // Random magnitudes are mostly far from the thresholds; these are not.
    std::uniform_real_distribution<double> near(0.5, 2.0);
    for (int i = 0; i < 2000; ++i) {
        expect_faithful(static_cast<F>(static_cast<double>(Width<F>::SMALL) * near(random)));
        expect_faithful(static_cast<F>(static_cast<double>(Width<F>::LARGE) * near(random)));
    }
}

TEST(RenderFloat, SweepSinglePrecision) {
    sweep<float>();
}

TEST(RenderFloat, SweepDoublePrecision) {
    sweep<double>();
}

TEST(RenderText, QuotesAndEscapes) {
    const struct {
        std::string_view text;
        const char* quoted;
    } cases[] = {
        {"", R"("")"},
        {"landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc",
         R"("landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc")"},
        {"a\tb\"c", R"("a\tb\"c")"},
        {"\x01", R"("\u{1}")"},
        {std::string_view("\0", 1), R"("\0")"},
        {"line\nfeed\rreturn", R"("line\nfeed\rreturn")"},
        {"back\\slash", R"("back\\slash")"},
        {"it's", R"("it's")"},
        {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
        // Printable non-ASCII characters are written as they are.
        {"caf\u00e9 \u65e5\u672c \U0001F600 \u02ff \ufffd",
         "\"caf\u00e9 \u65e5\u672c \U0001F600 \u02ff \ufffd\""},
        // Combining marks from U+0300 on, precomposed or not, are shown by code point.
        {"e\u0301", R"("e\u{301}")"},
        {"\u0300\u20dd\U000E0100", R"("\u{300}\u{20dd}\u{e0100}")"},
        {"\u09be\u200c", R"("\u{9be}\u{200c}")"},
        // Controls beyond ASCII, format characters, separators, private use, unassigned.
        {"\u0085\u00ad\u200b\ufeff", R"("\u{85}\u{ad}\u{200b}\u{feff}")"},
        {"a\u00a0b\u2028\u3000", R"("a\u{a0}b\u{2028}\u{3000}")"},
        {"\ue000\U0010ffff\u0378", R"("\u{e000}\u{10ffff}\u{378}")"},
        // Bytes that are not UTF-8 show as the lossy conversion does.
        {"a\xff"
         "b\xe2\x82",
         "\"a\ufffdb\ufffd\""},
        {"\x80\x80\xf0\x9f\x8c", "\"\ufffd\ufffd\ufffd\""},
        // Runs of plain bytes longer than a block, with the escapes at their ends.
        {"\"0123456789abcdefghijklmnopqrstuvwxyz\\",
         R"("\"0123456789abcdefghijklmnopqrstuvwxyz\\")"},
    };
    for (const auto& c : cases) {
        block_positions::expect_at_every_position(
            c.text, c.quoted, [](std::string_view text) { return tarnwick::runner::quoted(text); },
            1, 1);
    }
}

// A record rendered by the record form, and one whose own render_value function wins over it.
struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    static constexpr std::string_view debug_name = "Cell";
    template <class F>
    void for_each_field(F&& f) const {
        f("x", x);
        f("y", y);
    }
};

struct Landblock {
    std::uint16_t id = 0;
    // Present so that the record form would apply too; the overload must still win.
    [[maybe_unused]] static constexpr std::string_view debug_name = "Landblock";
    template <class F>
    void for_each_field(F&& f) const {
        f("id", id);
    }
};

void render_value(std::string& out, const Landblock& block) {
    out += "landblock ";
    tarnwick::runner::render_to(out, block.id);
}

// A sequence walked through begin and end functions beside it, as a range-based for walks it.
struct Heights {
    std::array<int, 2> values{4, 9};
};
const int* begin(const Heights& h) {
    return h.values.data();
}
const int* end(const Heights& h) {
    return h.values.data() + h.values.size();
}

// A range whose iterator names no value_type and yields its values by value, as a view's does.
struct Countdown {
    int from;
    struct Step {
        int at;
        int operator*() const { return at; }
        Step& operator++() {
            --at;
            return *this;
        }
        bool operator!=(const Step& other) const { return at != other.at; }
    };
    Step begin() const { return {from}; }
    Step end() const { return {0}; }
};

enum class Kind : std::uint8_t { Unit = 0, Integration = 1 };
enum Plain : int { Minus = -2 };

// A type that renders nothing, and a sequence of it.
struct Opaque {};

TEST(RenderValue, EachFormOfValue) {
    const int target = 7;
    const auto address = reinterpret_cast<std::uintptr_t>(&target);
    char hex[24];
    const std::string pointer =
        "0x" + std::string(hex, std::to_chars(hex, hex + sizeof hex, address, 16).ptr);
    const int* const null_int = nullptr;
    const char* const null_text = nullptr;
    const short row[3] = {1, -2, 3};

    const struct {
        std::string rendered;
        const char* expected;
    } cases[] = {
        {render(true), "true"},
        {render(false), "false"},
        // Characters quote with the text escapes; the single quote is escaped, not the double.
        {render('a'), "'a'"},
        {render('\''), R"('\'')"},
        {render('"'), R"('"')"},
        {render('\n'), R"('\n')"},
        {render('\0'), R"('\0')"},
        {render('\x01'), R"('\u{1}')"},
        {render(static_cast<char>(0xE9)), R"('\xe9')"},
        {render(U'\u00e9'), "'\u00e9'"},
        {render(U'\u0301'), R"('\u{301}')"},
        {render(u'\xd800'), R"('\u{d800}')"},
        {render(static_cast<char32_t>(0x110000)), R"('\u{110000}')"},
        {render(L'z'), "'z'"},
        {render(u8'q'), "'q'"},
        // Signed integers of every width; signed and unsigned char are numbers.
        {render(std::int8_t{-128}), "-128"},
        {render(std::uint8_t{200}), "200"},
        {render(short{-7}), "-7"},
        {render(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {render(std::uint16_t{65535}), "65535"},
        // Enumerations as their underlying value.
        {render(Kind::Integration), "1"},
        {render(Minus), "-2"},
        // Pointers and the null pointer.
        {render(&target), pointer.c_str()},
        {render(null_int), "nullptr"},
        {render(nullptr), "nullptr"},
        {render(null_text), "nullptr"},
        {render(static_cast<const char*>("text")), R"("text")"},
        // Optional values, pairs and tuples.
        {render(std::optional<int>{5}), "Some(5)"},
        {render(std::optional<std::string>{}), "None"},
        {render(std::nullopt), "None"},
        {render(std::pair{1, std::string("a")}), R"((1, "a"))"},
        {render(std::tuple<>{}), "()"},
        {render(std::tuple{true, 2.5, 'c'}), "(true, 2.5, 'c')"},
        // Sequences, sets and maps, nested.
        {render(std::vector<int>{}), "[]"},
        {render(std::vector<int>{1, -2, 3}), "[1, -2, 3]"},
        {render(std::array<float, 2>{0.5f, 24.0f}), "[0.5, 24.0]"},
        {render(std::vector<bool>{true, false}), "[true, false]"},
        {render(std::list<std::string>{"a\tb"}), R"(["a\tb"])"},
        {render(std::vector<std::vector<int>>{{1}, {}}), "[[1], []]"},
        {render(std::set<int>{3, 1}), "{1, 3}"},
        {render(std::map<std::string, std::optional<int>>{{"a", 1}, {"b", std::nullopt}}),
         R"({"a": Some(1), "b": None})"},
        {render(std::vector<std::pair<int, int>>{{1, 2}}), "[(1, 2)]"},
        // Whatever a range-based for walks: arrays, free begin and end, views.
        {render(row), "[1, -2, 3]"},
        {render(Heights{}), "[4, 9]"},
        {render(Countdown{3}), "[3, 2, 1]"},
        // Records, and a type's own rendering, also inside containers.
        {render(Cell{1, -2}), "Cell { x: 1, y: -2 }"},
        {render(std::vector<Cell>{{0, 0}}), "[Cell { x: 0, y: 0 }]"},
        {render(Landblock{0xA9B4}), "landblock 43444"},
        {render(std::optional<Landblock>{Landblock{1}}), "Some(landblock 1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rendered, c.expected);
    }
}

// Types known only by their operator<<, one that also has a render_value function, and one
// that also has the record form.
namespace streamed {
struct Point {
    int x, y;
};
std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.x << "; " << p.y << ")";
}
struct Long {};
std::ostream& operator<<(std::ostream& out, const Long&) {
    return out << '<' << std::string(5000, 'z') << '>';
}
struct OwnFirst {};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const OwnFirst&) {
    return out << "streamed";
}
void render_value(std::string& out, const OwnFirst&) {
    out += "own";
}
struct RecordFirst {
    int v;
    static constexpr std::string_view debug_name = "RecordFirst";
    template <class F>
    void for_each_field(F&& f) const {
        f("v", v);
    }
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const RecordFirst&) {
    return out << "streamed";
}
}  // namespace streamed

TEST(RenderValue, ThroughOperatorShiftOnlyWhenNoOtherFormApplies) {
    using tarnwick::runner::render;
    const struct {
        std::string rendered;
        std::string expected;
    } cases[] = {
        {render(streamed::Point{1, -2}), "(1; -2)"},
        {render(std::vector<streamed::Point>{{1, 2}, {3, 4}}), "[(1; 2), (3; 4)]"},
        {render(std::optional<streamed::Point>{streamed::Point{5, 6}}), "Some((5; 6))"},
        {render(streamed::OwnFirst{}), "own"},
        {render(streamed::RecordFirst{7}), "RecordFirst { v: 7 }"},
        // A range of itself, which no built-in form ends at, streams too.
        {render(std::filesystem::path("/a b")), "\"/a b\""},
        // Character by character and in long pieces alike.
        {render(streamed::Long{}), "<" + std::string(5000, 'z') + ">"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rendered, c.expected);
    }
}

// What cannot be rendered is told apart at compile time, through the element types too.
static_assert(tarnwick::runner::Renderable<Cell> &&
              tarnwick::runner::Renderable<std::map<int, std::vector<Cell>>>);
static_assert(!tarnwick::runner::Renderable<Opaque> &&
              !tarnwick::runner::Renderable<std::vector<Opaque>>);
static_assert(!tarnwick::runner::Renderable<std::optional<Opaque>> &&
              !tarnwick::runner::Renderable<std::pair<int, Opaque>>);
static_assert(!tarnwick::runner::Renderable<long double> &&
              !tarnwick::runner::Renderable<int Cell::*>);

}  // namespace
