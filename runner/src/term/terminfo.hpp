#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "term/capability_map.hpp"

namespace tarnwick::runner {

// A terminal's description as loaded from the compiled terminal-capability database. Only
// capabilities the terminal has are present; they are keyed by their standard short names.
struct TerminalDescription {
    std::vector<std::string> names;
    CapabilityMap<bool> flags;
    CapabilityMap<std::uint32_t> numbers;
    CapabilityMap<std::string> strings;

    const std::string* string_capability(std::string_view name) const;
    std::optional<std::uint32_t> number(std::string_view name) const;
};

// Why a compiled description was refused. Users never see it (the terminal is then simply
// plain); it tells tests which rule a file broke.
enum class DescriptionError {
    Unreadable,          // cannot be opened, is not a regular file, or a read failed
    Truncated,           // the file ends before a section is complete
    BadMagic,            // neither the 16-bit nor the 32-bit number layout
    NegativeCount,       // a section size below -1
    EmptyNames,          // a names section of size 0
    TooManyBooleans,     // more flags than the standard table names
    TooManyNumbers,      // more numbers than the standard table names
    TooManyStrings,      // more strings than the standard table names
    NamesNotUtf8,        // the names are not valid UTF-8
    NamesNotTerminated,  // the byte after the names is not 0
    OffsetOutsideTable,  // a string offset beyond the string table
    UnterminatedString,  // a string runs to the end of the table without its 0 byte
};

std::string_view description_error_name(DescriptionError error);

using DescriptionRead = std::variant<TerminalDescription, DescriptionError>;

// Reads a compiled description from the start of a byte source. `read_some` fills up to `n`
// bytes and returns how many it gave, 0 at the end, or -1 on a read error; the reader asks it
// for whole 8192-byte blocks and takes only the bytes the description's sections declare.
using ReadSome = std::function<long(char* buffer, std::size_t n)>;
[[nodiscard]] DescriptionRead read_description(const ReadSome& read_some);

// Reads the compiled description in a file. Anything but a regular file is refused unread, so
// that a fifo or device under a terminal's name can neither block nor feed the reader.
[[nodiscard]] DescriptionRead read_description_file(const std::string& path);

// Reads a compiled description held in memory, through the same buffered reader.
[[nodiscard]] DescriptionRead read_description_bytes(std::string_view bytes);

}  // namespace tarnwick::runner
