#pragma once

// Checks over a list of values or of types, each case a check of its own:
//
//   using tarnwick::runner::cases, tarnwick::runner::labeled;
//   TARNWICK_CHECK_CASES(hash_is_stable, const Cell& cell,
//                        cases(Cell{0, 0}, Cell{1, -1}, labeled("far", Cell{1 << 20, 7}))) {
//       TARNWICK_ASSERT_EQ(cell_hash(cell), cell_hash(cell));
//   }
//   TARNWICK_CHECK_TYPES(parses_any_width, T, (std::int16_t, std::int32_t, std::int64_t)) {
//       TARNWICK_ASSERT_EQ(parse<T>("12"), T{12});
//   }
//
// declare the checks hash_is_stable::0, hash_is_stable::1 and hash_is_stable::far, and
// parses_any_width::0 to ::2. An index counts every case, labelled ones included, and has
// leading zeros to the width of the largest (::07 ... ::12), so that the byte order of the names,
// in which checks run and are listed, is the order of the cases. The cases may also be any range
// of values, read once when the program's checks are first read (in main, never before); its
// elements may be labelled too. A case's label is letters, digits and '_'. A failing case's
// output begins with "case: {value}" (or the type as the list writes it).

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/fixture.hpp"
#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

// A case named by a label instead of its index.
template <class T>
struct Labeled {
    std::string_view label;
    T value;
};

template <class T>
[[nodiscard]] Labeled<std::decay_t<T>> labeled(std::string_view label, T&& value) {
    return {label, std::forward<T>(value)};
}

// The cases written out one by one, in order; labelled ones among them.
template <class... T>
struct CaseList {
    std::tuple<T...> values;
};

template <class... T>
[[nodiscard]] CaseList<std::decay_t<T>...> cases(T&&... values) {
    return {{std::forward<T>(values)...}};
}

namespace detail {

// What the runner learns of one case when it reads the program's checks.
struct CaseInfo {
    bool labeled = false;
    std::string label;
    std::string text;  // the value as a failure message renders it, or the type as written
};

// Takes a parameterised check's cases, in order, when the program's checks are first read.
class CaseSink {
  public:
    virtual void add(CaseInfo one) = 0;

  protected:
    CaseSink() = default;
    CaseSink(const CaseSink&) = default;
    CaseSink& operator=(const CaseSink&) = default;
    ~CaseSink() = default;
};
using CaseExpand = void (*)(CaseSink&);

// Adds a parameterised check: `row` is the whole set's (its name, place and options, and the
// case body); `expand` lists its cases when the program's checks are first read.
void register_case_set(const CheckDescriptor& row, CaseExpand expand);

struct CaseSetRegistration {
    CaseSetRegistration(const CheckDescriptor& row, CaseExpand expand) {
        register_case_set(row, expand);
    }
};

template <class T>
struct IsLabeled : std::false_type {};
template <class T>
struct IsLabeled<Labeled<T>> : std::true_type {};

template <class V>
struct Case {
    bool labeled = false;
    std::string label;
    V value;
};

// The values of one check's cases, in order: a growing array of its own, so that this header
// needs no <vector>.
template <class V>
class CaseValues {
  public:
    // Made by `fill`, once: the values never move afterwards.
    template <class Fill>
    explicit CaseValues(Fill fill) {
        fill(*this);
    }
    CaseValues(const CaseValues&) = delete;
    CaseValues& operator=(const CaseValues&) = delete;
    ~CaseValues() {
        clear(items_, size_);
        release(items_);
    }

    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) {
            return;
        }
        Case<V>* const moved = allocate(capacity);
        for (std::size_t at = 0; at < size_; ++at) {
            ::new (static_cast<void*>(moved + at)) Case<V>(static_cast<Case<V>&&>(items_[at]));
        }
        clear(items_, size_);
        release(items_);
        items_ = moved;
        capacity_ = capacity;
    }

    template <class... Parts>
    void add(Parts&&... parts) {
        if (size_ == capacity_) {
            reserve(capacity_ == 0 ? 8 : capacity_ * 2);
        }
        ::new (static_cast<void*>(items_ + size_)) Case<V>{std::forward<Parts>(parts)...};
        ++size_;
    }

    std::size_t size() const { return size_; }
    const Case<V>& operator[](std::size_t index) const { return items_[index]; }
    const Case<V>* begin() const { return items_; }
    const Case<V>* end() const { return items_ + size_; }

  private:
    static Case<V>* allocate(std::size_t capacity) {
        return static_cast<Case<V>*>(
            ::operator new (capacity * sizeof(Case<V>), std::align_val_t{alignof(Case<V>)}));
    }
    static void release(Case<V>* items) {
        if (items != nullptr) {
            ::operator delete (items, std::align_val_t{alignof(Case<V>)});
        }
    }
    static void clear(Case<V>* items, std::size_t size) {
        for (std::size_t at = 0; at < size; ++at) {
            items[at].~Case<V>();
        }
    }

    Case<V>* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

template <class V, class E>
void add_case(CaseValues<V>& out, E&& element) {
    if constexpr (IsLabeled<std::remove_cvref_t<E>>::value) {
        out.add(true, std::string(element.label), V(std::forward<E>(element).value));
    } else {
        out.add(false, std::string(), V(std::forward<E>(element)));
    }
}

// A range of values as a range-based for walks it: through the reference given, since a view may
// walk only when it is not const.
template <class R>
concept CaseRange = std::is_array_v<std::remove_reference_t<R>> || requires(R& range) {
    range.begin();
    range.end();
} || requires(R& range) {
    begin(range);
    end(range);
};

template <class V, class Cases>
void collect_cases(CaseValues<V>& out, Cases&& given) {
    if constexpr (requires { given.values; }) {
        std::apply([&](auto&&... element) { (add_case<V>(out, element), ...); }, given.values);
    } else {
        static_assert(CaseRange<Cases>,
                      "runner: the cases of TARNWICK_CHECK_CASES are tarnwick::runner::cases(...) "
                      "or a range of values");
        if constexpr (requires { given.size(); }) {
            out.reserve(static_cast<std::size_t>(given.size()));
        }
        for (auto&& element : given) {
            add_case<V>(out, std::forward<decltype(element)>(element));
        }
    }
}

// The parameter type of a case's body.
template <class F>
struct CaseParameter;
template <class R, class P>
struct CaseParameter<R (*)(P)> {
    using type = std::remove_cvref_t<P>;
};
template <class R, class C, class P>
struct CaseParameter<R (C::*)(P)> {
    using type = std::remove_cvref_t<P>;
};

// The cases of one check, made once by `Make` (the macro's function returning the cases) and
// kept for the whole process; `Body` runs one of them.
template <class V, auto Make>
const CaseValues<V>& case_values() {
    static const CaseValues<V> values([](CaseValues<V>& made) { collect_cases<V>(made, Make()); });
    return values;
}

template <class V, auto Make>
void expand_values(CaseSink& into) {
    for (const Case<V>& one : case_values<V, Make>()) {
        CaseInfo info{one.labeled, one.label, {}};
        render_to(info.text, one.value);
        into.add(std::move(info));
    }
}

template <class V, auto Make, auto Body>
CheckOutcome run_value_case(std::size_t index) {
    Body(case_values<V, Make>()[index].value);
    return std::nullopt;
}

// The types of TARNWICK_CHECK_TYPES, and their names as the list writes them.
template <class... T>
struct TypeList {
    static constexpr std::size_t SIZE = sizeof...(T);
};

// Splits "(int, std::map<int, int>)" at its top-level commas.
void type_cases(std::string_view written, CaseSink& into);

template <auto Written>
void expand_types(CaseSink& into) {
    type_cases(Written(), into);
}

template <class Types, template <class> class Runner>
struct TypeCases;
template <class... T, template <class> class Runner>
struct TypeCases<TypeList<T...>, Runner> {
    static CheckOutcome run(std::size_t index) {
        static constexpr void (*const BODIES[])() = {&Runner<T>::run...};
        BODIES[index]();
        return std::nullopt;
    }
};

template <class Check, class Fixture, class V, auto Make>
CheckOutcome run_fixture_value_case(std::size_t index) {
    FixtureAccess::run_with<Check, Fixture>(case_values<V, Make>()[index].value);
    return std::nullopt;
}

template <class... Options>
constexpr CheckDescriptor case_set_row(std::string_view name, std::size_t written_size,
                                       std::string_view file, NamePlace place, CaseBody body,
                                       const Options&... options) {
    CheckDescriptor row =
        registered_row(name, written_size, file, place, CheckBody{nullptr}, options...);
    row.case_body = body;
    return row;
}

}  // namespace detail

}  // namespace tarnwick::runner

#define TARNWICK_DETAIL_UNPAREN(...) __VA_ARGS__

// clang-format off
#define TARNWICK_CHECK_CASES \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN, \
        sizeof "TARNWICK_CHECK_CASES(" - 1> TARNWICK_DETAIL_CHECK_CASES
#define TARNWICK_CHECK_TYPES \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN, \
        sizeof "TARNWICK_CHECK_TYPES(" - 1> TARNWICK_DETAIL_CHECK_TYPES
#define TARNWICK_CHECK_F_CASES \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN, \
        sizeof "TARNWICK_CHECK_F_CASES(" - 1> TARNWICK_DETAIL_CHECK_F_CASES
// clang-format on

#define TARNWICK_DETAIL_CHECK_CASES(name, parameter, given, ...)                                   \
    name##_runner_place{};                                                                         \
    static void name(parameter);                                                                   \
    static auto name##_runner_cases() {                                                            \
        return given;                                                                              \
    }                                                                                              \
    using name##_runner_value = ::tarnwick::runner::detail::CaseParameter<decltype(&name)>::type;  \
    TARNWICK_DETAIL_CHECK_NAME(name)                                                               \
    static constexpr ::tarnwick::runner::CheckDescriptor name##_runner_row =                       \
        ::tarnwick::runner::detail::case_set_row(                                                  \
            name##_runner_name.view(), sizeof #name - 1, TARNWICK_HERE_FILE, name##_runner_place,  \
            ::tarnwick::runner::detail::run_value_case<name##_runner_value, &name##_runner_cases,  \
                                                       &name>                                      \
                __VA_OPT__(, ) __VA_ARGS__);                                                       \
    [[maybe_unused]] static const ::tarnwick::runner::detail::CaseSetRegistration                  \
        name##_runner_registration{                                                                \
            name##_runner_row,                                                                     \
            ::tarnwick::runner::detail::expand_values<name##_runner_value, &name##_runner_cases>}; \
    static void name(parameter)

#define TARNWICK_DETAIL_CHECK_TYPES(name, T, types, ...)                                          \
    name##_runner_place{};                                                                        \
    template <class T>                                                                            \
    struct name##_runner_type {                                                                   \
        static void run();                                                                        \
    };                                                                                            \
    static constexpr const char* name##_runner_types() {                                          \
        return #types;                                                                            \
    }                                                                                             \
    TARNWICK_DETAIL_CHECK_NAME(name)                                                              \
    static constexpr ::tarnwick::runner::CheckDescriptor name##_runner_row =                      \
        ::tarnwick::runner::detail::case_set_row(                                                 \
            name##_runner_name.view(), sizeof #name - 1, TARNWICK_HERE_FILE, name##_runner_place, \
            ::tarnwick::runner::detail::TypeCases<                                                \
                ::tarnwick::runner::detail::TypeList<TARNWICK_DETAIL_UNPAREN types>,              \
                name##_runner_type>::run __VA_OPT__(, ) __VA_ARGS__);                             \
    [[maybe_unused]] static const ::tarnwick::runner::detail::CaseSetRegistration                 \
        name##_runner_registration{                                                               \
            name##_runner_row, ::tarnwick::runner::detail::expand_types<&name##_runner_types>};   \
    template <class T>                                                                            \
    void name##_runner_type<T>::run()

#define TARNWICK_DETAIL_CHECK_F_CASES(Fixture, name, parameter, given, ...)                        \
    name##_runner_place{};                                                                         \
    struct name##_runner_fixture final : Fixture {                                                 \
        void runner_body(parameter);                                                               \
        friend struct ::tarnwick::runner::detail::FixtureAccess;                                   \
    };                                                                                             \
    static auto name##_runner_cases() {                                                            \
        return given;                                                                              \
    }                                                                                              \
    using name##_runner_value = ::tarnwick::runner::detail::CaseParameter<                         \
        decltype(&name##_runner_fixture::runner_body)>::type;                                      \
    TARNWICK_DETAIL_CHECK_NAME(name)                                                               \
    static constexpr ::tarnwick::runner::CheckDescriptor name##_runner_row =                       \
        ::tarnwick::runner::detail::case_set_row(                                                  \
            name##_runner_name.view(), sizeof #name - 1, TARNWICK_HERE_FILE,                       \
            ::tarnwick::runner::detail::NamePlace{decltype(name##_runner_place)::LINE,             \
                                                  decltype(name##_runner_place)::COLUMN +          \
                                                      decltype(name##_runner_place)::NAME_OFFSET + \
                                                      sizeof #Fixture ", " - 1},                   \
            ::tarnwick::runner::detail::run_fixture_value_case<                                    \
                name##_runner_fixture, Fixture, name##_runner_value, &name##_runner_cases>         \
                __VA_OPT__(, ) __VA_ARGS__);                                                       \
    [[maybe_unused]] static const ::tarnwick::runner::detail::CaseSetRegistration                  \
        name##_runner_registration{                                                                \
            name##_runner_row,                                                                     \
            ::tarnwick::runner::detail::expand_values<name##_runner_value, &name##_runner_cases>}; \
    void name##_runner_fixture::runner_body(parameter)
