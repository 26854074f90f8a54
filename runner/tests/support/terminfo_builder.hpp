#pragma once

// Builds compiled terminal descriptions byte by byte and installs them in a database
// directory, so that tests can point TERMINFO at a terminal of their own.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "term/capability_names.hpp"

namespace test_support {

// The sections of a compiled description as they are laid out in the file. Counts in the
// header follow the sections unless overridden, so a test can declare sizes the data does
// not have.
struct RawDescription {
    std::uint16_t magic = 0432;  // 01036 for 32-bit numbers
    std::string names = "test-term|terminal built by a test";
    char names_terminator = 0;
    std::vector<std::uint8_t> booleans;
    std::vector<std::uint32_t> numbers;  // written at the width the magic number gives
    std::vector<std::uint16_t> offsets;
    std::string table;
    std::string trailing;  // extended capabilities or junk after the string table

    std::optional<std::int16_t> names_size;
    std::optional<std::int16_t> boolean_count;
    std::optional<std::int16_t> number_count;
    std::optional<std::int16_t> string_count;
    std::optional<std::int16_t> table_size;

    bool wide_numbers() const { return magic == 01036; }

    std::string encode() const {
        std::string out;
        const auto put16 = [&out](std::uint32_t v) {
            out.push_back(static_cast<char>(v & 0xFF));
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        };
        const auto count = [](std::optional<std::int16_t> given, std::size_t actual) {
            return static_cast<std::uint16_t>(given ? *given : static_cast<std::int16_t>(actual));
        };
        put16(magic);
        put16(count(names_size, names.size() + 1));
        put16(count(boolean_count, booleans.size()));
        put16(count(number_count, numbers.size()));
        put16(count(string_count, offsets.size()));
        put16(count(table_size, table.size()));
        out += names;
        out.push_back(names_terminator);
        for (std::uint8_t b : booleans) {
            out.push_back(static_cast<char>(b));
        }
        if ((names.size() + 1 + booleans.size()) % 2 != 0) {
            out.push_back('\0');
        }
        for (std::uint32_t n : numbers) {
            put16(n);
            if (wide_numbers()) {
                put16(n >> 16);
            }
        }
        for (std::uint16_t o : offsets) {
            put16(o);
        }
        out += table;
        out += trailing;
        return out;
    }
};

inline constexpr std::uint16_t STRING_ABSENT = 0xFFFF;
inline constexpr std::uint16_t STRING_EMPTY = 0xFFFE;

// A description by capability names. Sections are as long as the last capability set in
// them needs; everything before it is absent.
struct DescriptionSpec {
    std::string names = "test-term|terminal built by a test";
    bool wide_numbers = false;
    std::vector<std::string> flags;
    std::map<std::string, std::uint32_t> numbers;
    std::map<std::string, std::string> strings;
};

template <class Table>
std::size_t capability_index(const Table& table, const std::string& name) {
    const auto it = std::find(table.begin(), table.end(), name);
    if (it == table.end()) {
        throw std::invalid_argument("no standard capability named " + name);
    }
    return static_cast<std::size_t>(it - table.begin());
}

inline RawDescription compile_description(const DescriptionSpec& wanted) {
    RawDescription raw;
    raw.names = wanted.names;
    raw.magic = wanted.wide_numbers ? 01036 : 0432;
    const std::uint32_t absent_number = wanted.wide_numbers ? 0xFFFFFFFFu : 0xFFFFu;
    for (const std::string& name : wanted.flags) {
        const std::size_t i = capability_index(tarnwick::runner::BOOLEAN_CAPABILITY_NAMES, name);
        raw.booleans.resize(std::max(raw.booleans.size(), i + 1), 0);
        raw.booleans[i] = 1;
    }
    for (const auto& [name, value] : wanted.numbers) {
        const std::size_t i = capability_index(tarnwick::runner::NUMBER_CAPABILITY_NAMES, name);
        raw.numbers.resize(std::max(raw.numbers.size(), i + 1), absent_number);
        raw.numbers[i] = value;
    }
    for (const auto& [name, value] : wanted.strings) {
        const std::size_t i = capability_index(tarnwick::runner::STRING_CAPABILITY_NAMES, name);
        raw.offsets.resize(std::max(raw.offsets.size(), i + 1), STRING_ABSENT);
        raw.offsets[i] = static_cast<std::uint16_t>(raw.table.size());
        raw.table += value;
        raw.table.push_back('\0');
    }
    return raw;
}

// A fresh directory removed with everything in it when the test ends.
class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/term-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }

  private:
    std::string path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Installs `bytes` as the description of `term` in the database at `database`, under the
// sub-directory named by its first (ASCII) letter, or by that letter's hexadecimal code when
// `hex_directory`.
// Returns the file's path.
inline std::string install_description(const std::string& database, const std::string& term,
                                       const std::string& bytes, bool hex_directory = false) {
    static constexpr char HEX[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term.at(0));
    const std::string sub =
        hex_directory ? std::string{HEX[first / 16], HEX[first % 16]} : std::string(1, term[0]);
    std::string path = database + "/" + sub + "/" + term;
    write_bytes(path, bytes);
    return path;
}

}  // namespace test_support
