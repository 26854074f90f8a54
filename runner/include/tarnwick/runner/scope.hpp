#pragma once

// Context that spans several assertions, until the end of the enclosing block:
//
//   for (const Cell& cell : cells) {
//       TARNWICK_SCOPE("cell ", cell.x, ",", cell.y);   // texts as they are, other values rendered
//       TARNWICK_CAPTURE(cell.height, slope(cell));     // "cell.height := 12, slope(cell) := 0.5"
//       TARNWICK_EXPECT_GE(cell.height, 0);
//   }
//
// Every failure raised on the thread while scopes are open (assertions, expectations, and the
// reason of an exception thrown inside them that ends the check) gets one more line per open
// scope after its message, outermost first: "  with: cell 3,4". The lines are part of the message:
// the notice shows them, and so do the reports that show the message, and expect_failure("text")
// can match them.
//
// Opening a scope keeps its pieces and renders nothing: the rendering happens only if a failure
// needs it. Numbers, enumerations and pointers are kept as they are when the scope opens; other
// objects by reference (a temporary is moved into the scope), so they show as they are when the
// failure happens. An exception thrown while scopes are open has their lines written then,
// since they close as it unwinds; one thrown inside a shared library is not seen. A scope belongs
// to the thread that opens it; threads the check starts do not see it. In TARNWICK_CAPTURE, an
// expression with a comma inside template brackets needs parentheses.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarnwick/runner/render.hpp"

#define TARNWICK_DETAIL_SCOPE_NAME_JOIN(a, b) a##b
#define TARNWICK_DETAIL_SCOPE_NAME(counter) \
    TARNWICK_DETAIL_SCOPE_NAME_JOIN(tarnwick_scope_, counter)
#define TARNWICK_SCOPE(...)                                                           \
    const ::tarnwick::runner::detail::Scope TARNWICK_DETAIL_SCOPE_NAME(__COUNTER__) { \
        __VA_ARGS__                                                                   \
    }
#define TARNWICK_CAPTURE(...)                                                            \
    const ::tarnwick::runner::detail::Capture TARNWICK_DETAIL_SCOPE_NAME(__COUNTER__) {  \
        ::tarnwick::runner::detail::CaptureText{#__VA_ARGS__} __VA_OPT__(, ) __VA_ARGS__ \
    }

namespace tarnwick::runner::detail {

// One open scope of a thread, linked to the scope it was opened in.
struct ScopeLink {
    const ScopeLink* outer;
    // Appends the scope's text.
    void (*write)(const ScopeLink& self, std::string& out);
};

// The innermost scope open on each thread; constant-initialised, so no code guards its use.
extern constinit thread_local const ScopeLink* t_innermost_scope;

// Opening a scope links it in front of the thread's open scopes, closing it takes it out again:
// nothing else, so that a scope costs a few stores. An exception thrown while scopes are open
// has their lines written as it is thrown (failure/scope_lines.cpp).
class ScopeOpening : public ScopeLink {
  public:
    ScopeOpening(const ScopeOpening&) = delete;
    ScopeOpening& operator=(const ScopeOpening&) = delete;

  protected:
    explicit ScopeOpening(void (*writer)(const ScopeLink&, std::string&)) noexcept
        : ScopeLink{t_innermost_scope, writer} {
        t_innermost_scope = this;
    }
    ~ScopeOpening() { t_innermost_scope = outer; }
};

template <class Piece>
void append_piece(std::string& out, const Piece& piece) {
    if constexpr (std::is_convertible_v<const Piece&, std::string_view>) {
        out += std::string_view(piece);
    } else {
        render_to(out, piece);
    }
}

template <class Piece>
inline constexpr bool SCOPE_PIECE_RENDERS =
    std::is_convertible_v<const std::remove_cvref_t<Piece>&, std::string_view> || Renderable<Piece>;

// How a scope holds a piece: a number, an enumeration or a pointer by value, as it was when the
// scope opened (and safe from a reference to a temporary, as std::max returns); any other
// object by reference, or moved in when it is a temporary.
template <class Piece>
using HeldPiece = std::conditional_t<std::is_scalar_v<std::remove_cvref_t<Piece>>,
                                     std::remove_cvref_t<Piece>, Piece>;

// The pieces of a scope, each a member of its own: a plain aggregate, which costs the compiler
// far less at each scope than a std::tuple would.
template <std::size_t I, class Piece>
struct HeldAt {
    HeldPiece<Piece> value;
};

template <class Indices, class... Pieces>
struct HeldPieces;

template <std::size_t... I, class... Pieces>
struct HeldPieces<std::index_sequence<I...>, Pieces...> : HeldAt<I, Pieces>... {
    template <class Each>
    void for_each(Each&& each) const {
        (each(static_cast<const HeldAt<I, Pieces>&>(*this).value), ...);
    }
};

template <class... Pieces>
using HeldPiecesOf = HeldPieces<std::index_sequence_for<Pieces...>, Pieces...>;

template <class... Pieces>
class Scope final : ScopeOpening {
  public:
    explicit Scope(Pieces&&... pieces) noexcept(
        (std::is_nothrow_constructible_v<HeldPiece<Pieces>, Pieces&&> && ...))
        : ScopeOpening(&write_pieces), pieces_{{std::forward<Pieces>(pieces)}...} {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() = default;

  private:
    static_assert(sizeof...(Pieces) > 0,
                  "TARNWICK_SCOPE needs at least one piece: name what the assertions inside it "
                  "are about, as in TARNWICK_SCOPE(\"cell \", x)");
    static_assert((SCOPE_PIECE_RENDERS<Pieces> && ...),
                  "TARNWICK_SCOPE: a piece has no diagnostic rendering; give its type a "
                  "render_value function, the record form or an operator<< (see "
                  "tarnwick/runner/render.hpp)");

    static void write_pieces(const ScopeLink& self, std::string& out) {
        if constexpr ((SCOPE_PIECE_RENDERS<Pieces> && ...)) {
            static_cast<const Scope&>(self).pieces_.for_each(
                [&out](const auto& piece) { append_piece(out, piece); });
        }
    }

    HeldPiecesOf<Pieces...> pieces_;
};

template <class... Pieces>
Scope(Pieces&&...) -> Scope<Pieces...>;

// The expressions of TARNWICK_CAPTURE as written, all in one text.
struct CaptureText {
    const char* text;
};

// Appends "{expression} := " for the `index`th of `count` expressions in `written`, split at
// the commas outside brackets and quotes. When the text does not split into `count`, the
// whole text names the first value, and the rest follow it unnamed.
void append_capture_name(std::string& out, std::string_view written, std::size_t index,
                         std::size_t count);

template <class... Values>
class Capture final : ScopeOpening {
  public:
    explicit Capture(CaptureText written, Values&&... values) noexcept(
        (std::is_nothrow_constructible_v<HeldPiece<Values>, Values&&> && ...))
        : ScopeOpening(&write_values),
          written_(written.text),
          values_{{std::forward<Values>(values)}...} {}
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() = default;

  private:
    static_assert(sizeof...(Values) > 0,
                  "TARNWICK_CAPTURE needs at least one expression to show, as in "
                  "TARNWICK_CAPTURE(x, y)");
    static_assert((Renderable<Values> && ...),
                  "TARNWICK_CAPTURE: a value has no diagnostic rendering; give its type a "
                  "render_value function, the record form or an operator<< (see "
                  "tarnwick/runner/render.hpp)");

    static void write_values(const ScopeLink& self, std::string& out) {
        if constexpr ((Renderable<Values> && ...)) {
            const Capture& capture = static_cast<const Capture&>(self);
            std::size_t index = 0;
            capture.values_.for_each([&](const auto& value) {
                append_capture_name(out, capture.written_, index++, sizeof...(Values));
                render_to(out, value);
            });
        }
    }

    const char* written_;
    HeldPiecesOf<Values...> values_;
};

template <class... Values>
Capture(CaptureText, Values&&...) -> Capture<Values...>;

}  // namespace tarnwick::runner::detail
