#pragma once

// Diagnostic rendering of values: how failure messages show the operands of an assertion.
//
//   bool                         true, false
//   char, char8_t/16_t/32_t,     'a', '\n', '\'', '\u{1}'; a char byte above 0x7f as '\xe9'
//     wchar_t
//   signed, unsigned integers    -3, 42 (signed char and unsigned char are integers too)
//   float, double                shortest round-trip digits: 24.0, 0.1, 1e-5, NaN, -inf
//   texts                        "a\tb" (std::string, std::string_view, C strings)
//   enumerations                 their underlying value
//   pointers                     0x7ffc5e0a41b0; a null pointer and nullptr as nullptr
//   std::optional                Some(5), None
//   pairs, tuples                (1, "a")
//   maps                         {"a": 1, "b": 2}
//   sets                         {1, 2}
//   other sequences              [1, 2, 3] (vectors, arrays, spans, lists, ...)
//   records                      Name { field: value, ... }
//
// A type of your own gets a rendering in one of two ways:
//
// - The record form: a static `debug_name` and a `for_each_field` member that hands each field's
//   name and value, in declaration order, to the callable it receives:
//
//     struct Cell {
//         std::int32_t x, y;
//         static constexpr std::string_view debug_name = "Cell";
//         template <class F>
//         void for_each_field(F&& f) const { f("x", x); f("y", y); }
//     };                                       // renders as: Cell { x: 1, y: -2 }
//
// - A `render_value` function beside the type, in its namespace, found by argument-dependent
//   lookup. It appends the rendering to `out`; `tarnwick::runner::render_to` renders parts of it:
//
//     void render_value(std::string& out, const Cell& c) {
//         out += "cell ";
//         tarnwick::runner::render_to(out, c.x);
//     }
//
// - An `operator<<` into a `std::ostream`, which a class that has none of the forms above is
//   rendered through (the program that writes one includes <ostream> itself; this header adds
//   no stream header).
//
// Precedence: a `render_value` function wins over the record form, which wins over the built-in
// forms above; `operator<<` is used only when none of them applies. Comparing values of a type
// that has no rendering at all stops the build with one static assertion.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tarnwick::runner {

void render_unsigned(std::string& out, std::uint64_t value);
void render_signed(std::string& out, std::int64_t value);
// Shortest round-trip digits in the value's own precision; decimal form, or exponential form
// below 1e-4 and from 1e16 on.
void render_float(std::string& out, float value);
void render_float(std::string& out, double value);
// A text between double quotes, with escapes for quotes, backslashes, control and other
// non-printable characters.
void render_text(std::string& out, std::string_view text);
// A character between single quotes, escaped as texts escape it, except that the single quote is
// escaped and the double quote is not.
void render_character(std::string& out, char32_t character);
// A char is a byte: one above 0x7f is no character of its own and shows as '\xNN'.
void render_char_byte(std::string& out, char byte);
// "0x" and the address in lowercase hexadecimal; "nullptr" for the null pointer.
void render_address(std::string& out, std::uintptr_t address);

inline std::string quoted(std::string_view text) {
    std::string out;
    render_text(out, text);
    return out;
}

// Records opt into the struct form "Name { field: value, ... }" by naming themselves with
// `debug_name` and walking their fields in declaration order with `for_each_field`.
template <class T>
concept DebugRecord = requires(const T& t) {
    { T::debug_name } -> std::convertible_to<std::string_view>;
    t.for_each_field([](std::string_view, const auto&) {});
};

namespace detail {

// Hides every `render_value` but those that argument-dependent lookup finds beside a type.
void render_value() = delete;

template <class T>
concept HasRenderValue = requires(std::string& out, const T& value) {
    render_value(out, value);
};

template <class T>
concept CharacterType = std::same_as<T, char> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t> || std::same_as<T, wchar_t>;

// Ranges as a range-based for walks them, without <ranges> (which would double what a program of
// checks costs to compile): arrays, a class with begin() and end() members, or with begin and end
// functions beside it; read through a const reference, with iterators that compare, dereference
// and advance.
template <class T>
concept MemberBounds = requires(const T& range) {
    range.begin();
    range.end();
};
template <class T>
concept FreeBounds = requires(const T& range) {
    begin(range);
    end(range);
};
template <class T>
concept Bounded = std::is_array_v<T> || MemberBounds<T> || FreeBounds<T>;

template <Bounded T>
constexpr auto range_begin(const T& range) {
    if constexpr (std::is_array_v<T>) {
        return range + 0;
    } else if constexpr (MemberBounds<T>) {
        return range.begin();
    } else {
        return begin(range);
    }
}
template <Bounded T>
constexpr auto range_end(const T& range) {
    if constexpr (std::is_array_v<T>) {
        return range + std::extent_v<T>;
    } else if constexpr (MemberBounds<T>) {
        return range.end();
    } else {
        return end(range);
    }
}

template <class T>
concept InputRange = Bounded<T> && requires(const T& range) {
    { range_begin(range) != range_end(range) } -> std::convertible_to<bool>;
    *range_begin(range);
} && requires(decltype(range_begin(std::declval<const T&>())) it) {
    ++it;
};

// The type of a range's elements: its iterator's value_type, or what the iterator points at.
template <class Iterator>
struct IteratorValue {
    using type = std::remove_cvref_t<decltype(*std::declval<const Iterator&>())>;
};
template <class Iterator>
requires requires {
    typename Iterator::value_type;
}
struct IteratorValue<Iterator> {
    using type = typename Iterator::value_type;
};
template <InputRange T>
using RangeValue = typename IteratorValue<decltype(range_begin(std::declval<const T&>()))>::type;

// A range's number of elements: an array's extent, its size() member or a size function beside
// it, or the distance between iterators that subtract.
template <class T>
concept SizedRange = std::is_array_v<T> || requires(const T& range) {
    range.size();
} || requires(const T& range) {
    size(range);
} ||(Bounded<T>&& requires(const T& range) { range_end(range) - range_begin(range); });

template <SizedRange T>
constexpr auto range_size(const T& range) {
    if constexpr (std::is_array_v<T>) {
        return std::extent_v<T>;
    } else if constexpr (requires { range.size(); }) {
        return range.size();
    } else if constexpr (requires { size(range); }) {
        return size(range);
    } else {
        return static_cast<std::size_t>(range_end(range) - range_begin(range));
    }
}

template <class T>
inline constexpr bool IS_OPTIONAL = false;
template <class T>
inline constexpr bool IS_OPTIONAL<std::optional<T>> = true;

template <class T>
inline constexpr bool IS_TUPLE = false;
template <class A, class B>
inline constexpr bool IS_TUPLE<std::pair<A, B>> = true;
template <class... T>
inline constexpr bool IS_TUPLE<std::tuple<T...>> = true;

// The stream of `operator<<`, named through a parameter so that nothing of it is needed until a
// value is rendered through it: <string> declares the stream template, and the program that
// writes an operator<< has included its definition.
template <class T, class Stream>
concept StreamsInto = requires(Stream& stream, const T& value) {
    { stream << value } -> std::convertible_to<Stream&>;
};

template <class T, class Stream = std::basic_ostream<char>>
inline constexpr bool STREAMABLE = StreamsInto<T, Stream>;

// The forms a value can take, in the order they are tried.
enum class Form {
    None,
    Custom,
    Record,
    Bool,
    Character,
    Signed,
    Unsigned,
    Float,
    Text,
    Enum,
    NullPointer,
    Pointer,
    Optional,
    NoValue,
    Map,
    Set,
    Sequence,
    Tuple,
    Streamed,
};

template <class T>
consteval Form form_of();

template <class Tuple, std::size_t... I>
consteval bool all_elements_render(std::index_sequence<I...>) {
    return ((form_of<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>() != Form::None) && ...);
}

template <class T>
consteval Form own_form_of();

// A class with none of its own forms, that streams, is rendered through its operator<<. Only a
// class: the stream would show a long double with six digits and a member pointer as a bool.
template <class T>
consteval Form form_of() {
    constexpr Form own = own_form_of<T>();
    if constexpr (own == Form::None && (std::is_class_v<T> || std::is_union_v<T>)&&STREAMABLE<T>) {
        return Form::Streamed;
    } else {
        return own;
    }
}

template <class T>
consteval Form own_form_of() {
    if constexpr (HasRenderValue<T>) {
        return Form::Custom;
    } else if constexpr (DebugRecord<T>) {
        return Form::Record;
    } else if constexpr (std::same_as<T, bool>) {
        return Form::Bool;
    } else if constexpr (CharacterType<T>) {
        return Form::Character;
    } else if constexpr (std::signed_integral<T>) {
        return Form::Signed;
    } else if constexpr (std::unsigned_integral<T>) {
        return Form::Unsigned;
    } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
        return Form::Float;
    } else if constexpr (std::same_as<T, std::nullptr_t>) {
        return Form::NullPointer;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Form::Text;
    } else if constexpr (std::is_enum_v<T>) {
        return form_of<std::underlying_type_t<T>>() == Form::None ? Form::None : Form::Enum;
    } else if constexpr (std::is_pointer_v<T>) {
        return Form::Pointer;
    } else if constexpr (IS_OPTIONAL<T>) {
        return form_of<typename T::value_type>() == Form::None ? Form::None : Form::Optional;
    } else if constexpr (std::same_as<T, std::nullopt_t>) {
        return Form::NoValue;
    } else if constexpr (InputRange<T>) {
        using Element = std::remove_cvref_t<RangeValue<T>>;
        // A range of itself (a path, say) has no rendering to end at.
        if constexpr (std::same_as<Element, T> || form_of<Element>() == Form::None) {
            return Form::None;
        } else if constexpr (requires {
                                 typename T::key_type;
                                 typename T::mapped_type;
                             }) {
            return Form::Map;
        } else if constexpr (requires { typename T::key_type; }) {
            return Form::Set;
        } else {
            return Form::Sequence;
        }
    } else if constexpr (IS_TUPLE<T>) {
        return all_elements_render<T>(std::make_index_sequence<std::tuple_size_v<T>>{})
                   ? Form::Tuple
                   : Form::None;
    } else {
        return Form::None;
    }
}

// Appends what `operator<<` writes for `value`: a stream over a buffer that appends to `out`.
// `Stream` is std::ostream, complete wherever a program has written an operator<< for it.
template <class Stream, class T>
void render_streamed(std::string& out, const T& value) {
    using Buffer = std::remove_pointer_t<decltype(std::declval<Stream&>().rdbuf())>;
    using Size = decltype(std::declval<Buffer&>().sputn(nullptr, 0));
    class Appending final : public Buffer {
      public:
        explicit Appending(std::string& text) : text_(text) {}

      protected:
        typename Buffer::int_type overflow(typename Buffer::int_type c) override {
            if (!Buffer::traits_type::eq_int_type(c, Buffer::traits_type::eof())) {
                text_ += Buffer::traits_type::to_char_type(c);
            }
            return Buffer::traits_type::not_eof(c);
        }
        Size xsputn(const char* s, Size n) override {
            text_.append(s, static_cast<std::size_t>(n));
            return n;
        }

      private:
        std::string& text_;
    };
    Appending buffer(out);
    Stream stream(&buffer);
    stream << value;
}

}  // namespace detail

// A type whose values failure messages can show.
template <class T>
concept Renderable = detail::form_of<std::remove_cvref_t<T>>()
!= detail::Form::None;

// Appends the diagnostic rendering of `value` to `out`.
template <class T>
void render_to(std::string& out, const T& value) {
    using detail::Form;
    static_assert(Renderable<T>,
                  "runner: this type has no diagnostic rendering; give it a render_value "
                  "function, the record form or an operator<< (see tarnwick/runner/render.hpp)");
    constexpr Form form = detail::form_of<T>();
    if constexpr (form == Form::Custom) {
        render_value(out, value);
    } else if constexpr (form == Form::Record) {
        out += T::debug_name;
        out += " { ";
        bool first = true;
        value.for_each_field([&](std::string_view name, const auto& field) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += name;
            out += ": ";
            render_to(out, field);
        });
        out += " }";
    } else if constexpr (form == Form::Bool) {
        out += value ? "true" : "false";
    } else if constexpr (form == Form::Character) {
        if constexpr (std::same_as<T, char> || std::same_as<T, char8_t>) {
            render_char_byte(out, static_cast<char>(value));
        } else {
            render_character(out, static_cast<char32_t>(value));
        }
    } else if constexpr (form == Form::Signed) {
        render_signed(out, value);
    } else if constexpr (form == Form::Unsigned) {
        render_unsigned(out, value);
    } else if constexpr (form == Form::Float) {
        render_float(out, value);
    } else if constexpr (form == Form::Text) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                out += "nullptr";
                return;
            }
        }
        render_text(out, std::string_view(value));
    } else if constexpr (form == Form::Enum) {
        render_to(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (form == Form::NullPointer) {
        out += "nullptr";
    } else if constexpr (form == Form::Pointer) {
        render_address(out, std::bit_cast<std::uintptr_t>(value));
    } else if constexpr (form == Form::Optional) {
        if (value) {
            out += "Some(";
            render_to(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (form == Form::NoValue) {
        out += "None";
    } else if constexpr (form == Form::Streamed) {
        detail::render_streamed<std::basic_ostream<char>>(out, value);
    } else if constexpr (form == Form::Tuple) {
        out += '(';
        std::apply(
            [&](const auto&... element) {
                [[maybe_unused]] bool first = true;
                ((out += first ? "" : ", ", first = false, render_to(out, element)), ...);
            },
            value);
        out += ')';
    } else {
        out += form == Form::Sequence ? '[' : '{';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            if constexpr (form == Form::Map) {
                render_to(out, element.first);
                out += ": ";
                render_to(out, element.second);
            } else {
                render_to<detail::RangeValue<T>>(out, element);
            }
        }
        out += form == Form::Sequence ? ']' : '}';
    }
}

template <class T>
std::string render(const T& value) {
    std::string out;
    render_to(out, value);
    return out;
}

}  // namespace tarnwick::runner
