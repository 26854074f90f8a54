/*
 * Turns a terminfo capability template and its numeric parameters into bytes for the terminal by
 * running the template on a small stack machine. Plain bytes are copied to the output, while the
 * byte after a '%' selects an operator that pushes a value, computes on the stack, prints from it
 * or jumps over a branch of a conditional. An operator that fails replaces the output with an
 * error text, but a template that ends early keeps what it had produced.
 */
#include "term/param_string.hpp"

#include <array>
#include <vector>

#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

// push_parameter turns one digit from 1 to 9 into an index, so the array needs at least nine
// elements.
constexpr std::size_t PARAMETER_COUNT = 9;

// A width or precision of 0 is the same as none given: no padding is added.
struct FormatFlags {
    bool alternate = false;
    bool left = false;
    bool sign = false;
    bool space = false;
    std::uint32_t width = 0;
    std::uint32_t precision = 0;
};

bool is_format_letter(char c) {
    return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648 instead of overflowing a signed
// type.
std::int32_t wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::string digits(std::uint64_t value, int base, bool upper) {
    std::string out(IntegerText(value, base).view());
    if (upper) {
        for (char& c : out) {
            if (c >= 'a' && c <= 'f') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    return out;
}

// Zeros that bring `used` characters up to the precision.
std::string zeros_for(std::uint32_t precision, std::size_t used) {
    return std::string(precision > used ? precision - used : 0, '0');
}

std::string format_number(std::int32_t value, char letter, const FormatFlags& flags) {
    std::string body;
    if (letter == 'd') {
        const bool negative = value < 0;
        // Widened before it is negated, because the magnitude of -2147483648 does not fit in 32
        // signed bits.
        const std::uint64_t magnitude =
            negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                     : static_cast<std::uint64_t>(value);
        const std::string number = digits(magnitude, 10, false);
        if (flags.sign) {
            // An explicit sign takes one of the precision's characters.
            body = negative ? "-" : "+";
            // With precision 3, 5 prints as "+05" here, while -5 without the sign flag prints as
            // "-005".
            body += zeros_for(flags.precision, number.size() + 1);
        } else if (negative) {
            body = "-";
            body += zeros_for(flags.precision, number.size());
        } else {
            body = flags.space ? " " : "";
            body += zeros_for(flags.precision, number.size());
        }
        body += number;
    } else {
        // Octal and hexadecimal show the 32-bit pattern, so negatives come out unsigned.
        const auto bits = static_cast<std::uint32_t>(value);
        if (letter == 'o') {
            const std::string number = digits(bits, 8, false);
            // The leading 0 counts towards the precision: 8 with precision 4 becomes "0010".
            if (flags.alternate) {
                body = "0";
                body += zeros_for(flags.precision, number.size() + 1);
            } else {
                body = zeros_for(flags.precision, number.size());
            }
            body += number;
        } else {
            const bool upper = letter == 'X';
            const std::string number = digits(bits, 16, upper);
            // Unlike the octal prefix, this one is not counted in the precision: 255 with
            // precision 4 becomes "0x00ff". Zero gets no prefix.
            if (flags.alternate && bits != 0) {
                body = upper ? "0X" : "0x";
            }
            body += zeros_for(flags.precision, number.size());
            body += number;
        }
    }
    // Width covers the whole body, sign and prefix included, and is filled with spaces only. A
    // body already wider is never cut.
    if (flags.width > body.size()) {
        const std::string padding(flags.width - body.size(), ' ');
        body = flags.left ? body + padding : padding + body;
    }
    return body;
}

// The byte as the character of the same code point, for error texts.
std::string byte_as_char(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
        return std::string(1, c);
    }
    // Two-byte UTF-8: 0xE9 becomes 0xC3 0xA9, so the error text stays valid UTF-8 whatever byte
    // the template held.
    return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

// Good for one run, since run moves the result out and leaves the position at the point where it
// stopped. The operator methods return false only for an error, with error_ already set; running
// out of template is signalled through stopped_ and still returns true.
class Expander {
  public:
    // The template is kept as a view, so its bytes must outlive the run.
    Expander(std::string_view text, std::span<const std::int32_t> parameters) : text_(text) {
        for (std::size_t i = 0; i < parameters.size() && i < PARAMETER_COUNT; ++i) {
            params_[i] = parameters[i];
        }
    }

    [[nodiscard]] Expansion run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '%') {
                out_.push_back(c);
                continue;
            }
            // A lone '%' at the very end is dropped without an error.
            if (at_end()) {
                break;
            }
            if (!operation(text_[pos_++])) {
                // Bytes expanded before the failure are discarded, so a caller never gets half a
                // control string along with an error.
                return Expansion{{}, std::move(error_)};
            }
            if (stopped_) {
                break;
            }
        }
        return Expansion{std::move(out_), std::nullopt};
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }

    // Reads the next byte of an operator; at the end of the template the expansion stops with
    // what it has.
    bool next(char& c) {
        if (at_end()) {
            // Callers answer this with true. Returning false from the operator would make run
            // report an error and throw the output away.
            stopped_ = true;
            return false;
        }
        c = text_[pos_++];
        return true;
    }

    // Returns false so that an operator can record its text and fail in one statement.
    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // On an empty stack the target is left as it was.
    bool pop(std::int32_t& value) {
        if (stack_.empty()) {
            return fail("stack is empty");
        }
        value = stack_.back();
        stack_.pop_back();
        return true;
    }

    [[nodiscard]] bool operation(char op) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        switch (op) {
            case '%':
                out_.push_back('%');
                return true;
            // Just the low byte goes out: 321 is 256 + 65 and is sent as 'A'.
            case 'c':
                if (!pop(x)) {
                    return false;
                }
                // A 0 byte would end the control string early; terminals take 0x80 for it.
                out_.push_back(x == 0 ? '\x80' : static_cast<char>(x & 0xFF));
                return true;
            case 'p':
                return push_parameter();
            case 'P':
            case 'g':
                return variable(op);
            case '\'':
                return character_constant();
            case '{':
                return int_constant();
            case 'l':
                // The stack holds nothing but numbers, so this operator cannot succeed. Popping
                // first lets an empty stack be reported as such.
                if (!pop(x)) {
                    return false;
                }
                return fail("a non-str was used with %l");
            case '+':
            case '-':
            case '*':
            case '/':
            case 'm':
            case '&':
            case '|':
            case '^':
            case '=':
            case '<':
            case '>':
            case 'A':
            case 'O':
                // The right operand was pushed last and comes off first: "%{7}%{2}%-" leaves 5,
                // not -5.
                if (!pop(y) || !pop(x)) {
                    return false;
                }
                stack_.push_back(binary(op, x, y));
                return true;
            case '!':
                if (!pop(x)) {
                    return false;
                }
                // Only a positive number counts as true here, as in %A and %O, so both 0 and -1
                // give 1.
                stack_.push_back(x <= 0 ? 1 : 0);
                return true;
            case '~':
                if (!pop(x)) {
                    return false;
                }
                stack_.push_back(~x);
                return true;
            case 'i':
                // Changes the stored parameters, not the stack: with 0 and 4, later "%p1" and
                // "%p2" push 1 and 5, but values pushed earlier stay as they were.
                params_[0] = wrap(static_cast<std::int64_t>(params_[0]) + 1);
                params_[1] = wrap(static_cast<std::int64_t>(params_[1]) + 1);
                return true;
            // Nothing to do when run in sequence: the decision falls at %t, and these two serve as
            // the marks that skip counts.
            case '?':
            case ';':
                return true;
            case 't':
                if (!pop(x)) {
                    return false;
                }
                // Zero jumps to the else part. Any other value, negative ones included, falls
                // through into the branch that follows.
                if (x == 0) {
                    skip(true);
                }
                return true;
            // Reached by plain execution only after a taken branch, so the rest of the conditional
            // is passed over. Later "%e" marks are passed too, which makes an else-if chain run
            // one branch at most.
            case 'e':
                skip(false);
                return true;
            case ':':
            case '#':
            case ' ':
            case '.':
                return format(op);
            default:
                // A width may follow the '%' directly, as in "%5d", and a bare letter such as "%d"
                // is a format with no flags.
                if (is_digit(op) || is_format_letter(op)) {
                    return format(op);
                }
                return fail("unrecognized format option " + byte_as_char(op));
        }
    }

    static std::int32_t binary(char op, std::int32_t x, std::int32_t y) {
        // In 64 bits the sum, difference, product and quotient of two 32-bit values all fit, so
        // nothing overflows before wrap. -2147483648 divided by -1 is 2147483648 here and wraps
        // back to -2147483648.
        const std::int64_t a = x;
        const std::int64_t b = y;
        switch (op) {
            case '+':
                return wrap(a + b);
            case '-':
                return wrap(a - b);
            case '*':
                return wrap(a * b);
            // Dividing by zero gives 0, as terminal libraries have always done; the one
            // quotient that does not fit wraps like every other result.
            case '/':
                return b == 0 ? 0 : wrap(a / b);
            case 'm':
                return b == 0 ? 0 : wrap(a % b);
            case '&':
                return x & y;
            case '|':
                return x | y;
            case '^':
                return x ^ y;
            case '=':
                return x == y ? 1 : 0;
            case '<':
                return x < y ? 1 : 0;
            case '>':
                return x > y ? 1 : 0;
            case 'A':
                return x > 0 && y > 0 ? 1 : 0;
            case 'O':
                return x > 0 || y > 0 ? 1 : 0;
            default:
                return 0;
        }
    }

    [[nodiscard]] bool push_parameter() {
        char d = 0;
        if (!next(d)) {
            return true;
        }
        // Parameters are numbered from 1; "%p0" names none.
        if (d < '1' || d > '9') {
            return fail("bad param number");
        }
        stack_.push_back(params_[static_cast<std::size_t>(d - '1')]);
        return true;
    }

    [[nodiscard]] bool variable(char op) {
        char name = 0;
        if (!next(name)) {
            return true;
        }
        // Lower-case and upper-case names have separate slots, so "%Pa" and "%PA" do not overwrite
        // each other. A slot read before it is set gives 0.
        std::int32_t* slot = nullptr;
        if (name >= 'a' && name <= 'z') {
            slot = &dynamic_[static_cast<std::size_t>(name - 'a')];
        } else if (name >= 'A' && name <= 'Z') {
            slot = &static_[static_cast<std::size_t>(name - 'A')];
        } else {
            return fail(op == 'P' ? "bad variable name in %P" : "bad variable name in %g");
        }
        if (op == 'P') {
            // Pops straight into the slot, which keeps its old value when the stack is empty.
            return pop(*slot);
        }
        stack_.push_back(*slot);
        return true;
    }

    [[nodiscard]] bool character_constant() {
        char c = 0;
        if (!next(c)) {
            return true;
        }
        // A character with no closing quote after it is malformed, even at the very end.
        if (at_end() || text_[pos_] != '\'') {
            return fail("malformed character constant");
        }
        ++pos_;
        // Through unsigned char, so that byte 0x80 is pushed as 128 and not as a negative number
        // where char is signed.
        stack_.push_back(static_cast<unsigned char>(c));
        return true;
    }

    [[nodiscard]] bool int_constant() {
        // Wider than the result so that the limit can be tested after each digit: the largest
        // value reached is 2147483647 * 10 + 9. Digits alone are accepted, so "%{-1}" fails, and
        // "%{}" pushes 0.
        std::int64_t value = 0;
        for (;;) {
            char c = 0;
            if (!next(c)) {
                return true;
            }
            if (c == '}') {
                stack_.push_back(static_cast<std::int32_t>(value));
                return true;
            }
            if (!is_digit(c)) {
                return fail("bad int constant");
            }
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) {
                return fail("int constant too large");
            }
        }
    }

    // "%d" and its relatives, with the byte after "%" already read.
    [[nodiscard]] bool format(char first) {
        // The stages only move forward, from flags to width to precision, until a letter prints.
        // "%:-5.3d" with 7 on the stack sets left, width 5 and precision 3, and gives "007"
        // followed by two spaces.
        enum class Stage { Flags, Width, Precision };
        FormatFlags flags;
        Stage stage = Stage::Flags;
        char c = first;
        bool initial = true;
        // Right after "%", "-" and "+" are arithmetic; only ":" makes them flags.
        bool sign_flags = false;
        for (;;) {
            // The first pass uses the byte that operation already consumed; reading again there
            // would lose it.
            if (!initial && !next(c)) {
                return true;
            }
            if (is_format_letter(c)) {
                return print(c, flags);
            }
            if (initial) {
                // Cleared on the first pass, so a ':' is accepted only directly after the '%'; a
                // later one is an invalid specifier.
                initial = false;
                if (c == ':') {
                    sign_flags = true;
                    continue;
                }
            }
            switch (stage) {
                case Stage::Flags:
                    if (c == '#') {
                        flags.alternate = true;
                    } else if (c == '-' && sign_flags) {
                        flags.left = true;
                    } else if (c == '+' && sign_flags) {
                        flags.sign = true;
                    } else if (c == ' ') {
                        flags.space = true;
                    } else if (is_digit(c)) {
                        flags.width = static_cast<std::uint32_t>(c - '0');
                        stage = Stage::Width;
                    } else if (c == '.') {
                        stage = Stage::Precision;
                    } else {
                        return fail("invalid format specifier");
                    }
                    break;
                case Stage::Width:
                    if (is_digit(c)) {
                        flags.width = flags.width * 10 + static_cast<std::uint32_t>(c - '0');
                        // Tested after every digit, so the field never exceeds 655359 and cannot
                        // overflow its 32 bits, however many digits the template has.
                        if (flags.width > MAX_FORMAT_FIELD) {
                            return fail("format width overflow");
                        }
                    } else if (c == '.') {
                        stage = Stage::Precision;
                    } else {
                        return fail("invalid format specifier");
                    }
                    break;
                case Stage::Precision:
                    if (is_digit(c)) {
                        flags.precision =
                            flags.precision * 10 + static_cast<std::uint32_t>(c - '0');
                        if (flags.precision > MAX_FORMAT_FIELD) {
                            return fail("format precision overflow");
                        }
                    } else {
                        return fail("invalid format specifier");
                    }
                    break;
            }
        }
    }

    [[nodiscard]] bool print(char letter, const FormatFlags& flags) {
        std::int32_t value = 0;
        if (!pop(value)) {
            return false;
        }
        // Refused after the pop, so "%s" on an empty stack reports the empty stack instead.
        if (letter == 's') {
            return fail("non-number on stack with %s");
        }
        out_ += format_number(value, letter, flags);
        return true;
    }

    // Skips a branch not taken: to just after the matching "%e" (when `to_else`) or to the
    // matching "%;", counting nested conditionals.
    void skip(bool to_else) {
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            // Ordinary bytes are stepped over one at a time. If no closing mark is found, the
            // position ends at the end of the template and the run finishes with its output so
            // far.
            if (text_[pos_++] != '%' || pos_ >= text_.size()) {
                continue;
            }
            // The byte after '%' is consumed together with it, so in "%%e" the second '%' cannot
            // pair with the 'e' and pass for an else mark.
            const char c = text_[pos_++];
            if (c == '?') {
                ++depth;
            } else if (c == ';') {
                // At depth 0 this closes the conditional being skipped, which also ends a search
                // for an else part that does not exist. Deeper, it closes a nested one.
                if (depth == 0) {
                    return;
                }
                --depth;
            } else if (c == 'e' && to_else && depth == 0) {
                // The position is now just past the mark, so run carries on with the else part.
                // Inside a nested conditional the mark belongs to that one and is ignored.
                return;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // The empty braces zero the arrays, which missing parameters and unset variables rely on.
    std::array<std::int32_t, PARAMETER_COUNT> params_{};
    std::array<std::int32_t, 26> dynamic_{};
    std::array<std::int32_t, 26> static_{};
    std::vector<std::int32_t> stack_;
    std::string out_;
    // Meaningful only once an operator has returned false.
    std::string error_;
    bool stopped_ = false;
};

}  // namespace

// The view is used only during this call, and the result owns its bytes. "\x1b[3%p1%dm" with
// parameter 1 gives "\x1b[31m": "%p1" pushes 1, "%d" prints it, and the rest is copied.
Expansion expand_capability(std::string_view capability, std::span<const std::int32_t> parameters) {
    return Expander(capability, parameters).run();
}

}  // namespace tarnwick::runner
