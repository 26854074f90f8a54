// Reads arbitrary bytes as a compiled terminal description. Any file under a terminal's name
// may be broken or hostile, and the run must go on with plain output, so the reader has to
// refuse what it cannot read without ever reading past its buffers. A description it accepts
// then drives a colour terminal, whose control strings are expanded as a report would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_target.hpp"
#include "term/capability_names.hpp"
#include "term/color_terminal.hpp"
#include "term/terminfo.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "terminal description: %s\n", what);
    std::abort();
}

bool same(const tarnwick::runner::DescriptionRead& a, const tarnwick::runner::DescriptionRead& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* error = std::get_if<tarnwick::runner::DescriptionError>(&a)) {
        return *error == std::get<tarnwick::runner::DescriptionError>(b);
    }
    const auto& x = std::get<tarnwick::runner::TerminalDescription>(a);
    const auto& y = std::get<tarnwick::runner::TerminalDescription>(b);
    const auto equal = [](const auto& m, const auto& n) {
        return std::equal(m.begin(), m.end(), n.begin(), n.end());
    };
    return x.names == y.names && equal(x.flags, y.flags) && equal(x.numbers, y.numbers) &&
           equal(x.strings, y.strings);
}

// A byte source that hands out at most `chunk` bytes per read and, when `fail_at` is reached,
// fails instead of giving more.
struct Source {
    std::string_view bytes;
    std::size_t chunk;
    std::size_t fail_at;
    std::size_t given = 0;

    long operator()(char* buffer, std::size_t n) {
        if (given >= fail_at) {
            return -1;
        }
        const std::size_t k = std::min({n, chunk, bytes.size() - given, fail_at - given});
        std::memcpy(buffer, bytes.data() + given, k);
        given += k;
        return static_cast<long>(k);
    }
};

// Keeps what a colour terminal sends, so that each primitive can be held to what it reported.
class Sink final : public tarnwick::runner::OutputChannel {
  public:
    explicit Sink(std::string& bytes) : bytes_(bytes) {}
    tarnwick::runner::MaybeIoError write(std::string_view bytes) override {
        bytes_ += bytes;
        return std::nullopt;
    }
    tarnwick::runner::MaybeIoError flush() override { return std::nullopt; }

  private:
    std::string& bytes_;
};

bool is_named(std::string_view name, std::span<const tarnwick::runner::CapabilityName> table) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

void check_description(const tarnwick::runner::TerminalDescription& description,
                       bool wide_numbers) {
    if (description.names.empty()) {
        fail("accepted without names");
    }
    for (const auto& [name, present] : description.flags) {
        if (!present || !is_named(name, tarnwick::runner::BOOLEAN_CAPABILITY_NAMES)) {
            fail("a flag that is not a present standard boolean");
        }
    }
    for (const auto& [name, value] : description.numbers) {
        if (!is_named(name, tarnwick::runner::NUMBER_CAPABILITY_NAMES)) {
            fail("a number that is not a standard number");
        }
        if (value == (wide_numbers ? 0xFFFFFFFFu : 0xFFFFu) || (!wide_numbers && value > 0xFFFF)) {
            fail("an absent number recorded, or a number wider than stored");
        }
    }
    for (const auto& [name, value] : description.strings) {
        if (!is_named(name, tarnwick::runner::STRING_CAPABILITY_NAMES)) {
            fail("a string that is not a standard string");
        }
        if (value.find('\0') != std::string::npos) {
            fail("a string runs past its terminating 0 byte");
        }
    }
}

// Each colour primitive writes exactly when it says it wrote, and an expansion error surfaces
// as invalid data.
template <class Call>
void check_primitive(std::string& sent, Call call) {
    sent.clear();
    const tarnwick::runner::IoResult<bool> wrote = call();
    if (!wrote.ok()) {
        if (wrote.error().kind() != tarnwick::runner::IoErrorKind::InvalidData || !sent.empty()) {
            fail("a failed colour write is not invalid data, or sent bytes");
        }
        return;
    }
    if (!wrote.value() && !sent.empty()) {
        fail("a colour primitive sent bytes while reporting that it wrote nothing");
    }
}

void drive_terminal(tarnwick::runner::TerminalDescription description) {
    std::string sent;
    tarnwick::runner::ColorTerminal terminal(std::make_unique<Sink>(sent), std::move(description));
    for (std::uint32_t color = 0; color < 17; ++color) {
        check_primitive(sent, [&] { return terminal.set_foreground(color); });
    }
    check_primitive(sent, [&] { return terminal.reset_attributes(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tarnwick::runner::DescriptionRead whole = tarnwick::runner::read_description_bytes(bytes);

    // How the source splits its reads must not matter; the split is taken from the file's last
    // byte so that the input stays the file as it is.
    const std::size_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 64;
    Source trickle{bytes, chunk, SIZE_MAX};
    if (!same(whole, tarnwick::runner::read_description(std::ref(trickle)))) {
        fail("a source giving small reads changes the result");
    }

    // A read error part-way either comes after everything the description needs, or refuses
    // the file as unreadable.
    const std::size_t fail_at = size == 0 ? 0 : data[0] * size / 256;
    Source failing{bytes, chunk, fail_at};
    const tarnwick::runner::DescriptionRead cut =
        tarnwick::runner::read_description(std::ref(failing));
    const auto* cut_error = std::get_if<tarnwick::runner::DescriptionError>(&cut);
    if (!same(whole, cut) &&
        !(cut_error && *cut_error == tarnwick::runner::DescriptionError::Unreadable)) {
        fail("a read error gives neither the same result nor Unreadable");
    }

    if (const auto* description = std::get_if<tarnwick::runner::TerminalDescription>(&whole)) {
        const bool wide_numbers = size >= 2 && data[0] == 0x1E && data[1] == 0x02;
        check_description(*description, wide_numbers);
        drive_terminal(*description);
    }
    return 0;
}
