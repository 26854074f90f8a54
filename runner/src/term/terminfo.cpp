/*
 * Decodes a compiled terminal description into names, flags, numbers and strings. The file and
 * in-memory entry points wrap their source in a read callback and hand it to the block reader,
 * which feeds a single parser. The parser consumes the sections strictly in stored order: header,
 * names, flags, an optional padding byte, numbers, string offsets and string table. The first
 * broken rule ends the read with an error, so a caller gets a complete description or none.
 * Capabilities are stored by position, and the by-name position tables set the order in which they
 * are appended to the sorted maps.
 */
#include "term/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/text.hpp"
#include "term/capability_names.hpp"

namespace tarnwick::runner {

namespace {

// Both magics are octal: 0432 is 0x011A, stored low byte first as 1A 01, and 01036 is 0x021E,
// stored as 1E 02.
constexpr std::uint16_t MAGIC_16BIT_NUMBERS = 0432;
constexpr std::uint16_t MAGIC_32BIT_NUMBERS = 01036;
// These two markers are -1 and -2 as signed 16-bit values. A table size is at most 32767, so
// neither can be mistaken for a real offset.
constexpr std::uint16_t STRING_ABSENT = 0xFFFF;
constexpr std::uint16_t STRING_EMPTY = 0xFFFE;
constexpr std::size_t READ_BLOCK = 8192;

// Hands out the file's bytes in order, refilling one block at a time.
class BlockReader {
  public:
    explicit BlockReader(const ReadSome& read_some) : read_some_(read_some) {}

    // Copies exactly `n` bytes into `out`; false at an early end or a read error.
    bool take(char* out, std::size_t n) {
        // A request may span blocks: with 10 bytes left and 12 wanted, 10 are copied, the block is
        // refilled and 2 more follow. A request for 0 bytes succeeds without touching the source,
        // so an empty last section is not an early end. On failure `out` may be partly written.
        while (n > 0) {
            if (pos_ == len_ && !refill()) {
                return false;
            }
            const std::size_t k = std::min(n, len_ - pos_);
            std::memcpy(out, block_.data() + pos_, k);
            pos_ += k;
            out += k;
            n -= k;
        }
        return true;
    }

    bool take_string(std::string& out, std::size_t n) {
        out.resize(n);
        return take(out.data(), n);
    }

    // Tells the two causes of a failed take apart: true after a read error, false when the source
    // simply ended.
    bool read_error() const { return read_error_; }

  private:
    // Overwrites the block, so it may run only once the buffered bytes are used up. A failed
    // refill leaves the positions equal, so nothing stale is handed out.
    [[nodiscard]] bool refill() {
        const long got = read_some_(block_.data(), block_.size());
        if (got < 0) {
            read_error_ = true;
            return false;
        }
        if (got == 0) {
            return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        return true;
    }

    // Held by reference: the callback must outlive the reader.
    const ReadSome& read_some_;
    std::array<char, READ_BLOCK> block_;  // filled by each read before it is used
    // Equal positions mean an empty buffer, which makes the first take of any bytes refill.
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool read_error_ = false;
};

// The casts keep a byte such as 0xFF from being sign-extended where char is signed. Assembling by
// shifts reads little-endian data the same way on any host.
std::uint16_t u16_at(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      (static_cast<unsigned char>(p[1]) << 8));
}

std::uint32_t u32_at(const char* p) {
    return static_cast<std::uint32_t>(u16_at(p)) |
           (static_cast<std::uint32_t>(u16_at(p + 2)) << 16);
}

// "a|b c" gives "a" and "b c". Text without a bar gives one name, and empty parts are kept, so the
// result has at least one element.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t bar = names.find('|');
        out.emplace_back(names.substr(0, bar));
        if (bar == std::string_view::npos) {
            return out;
        }
        names.remove_prefix(bar + 1);
    }
}

// -1 stands for an empty section; any other negative size is corrupt.
std::optional<std::size_t> section_size(std::uint16_t raw) {
    // Read as signed, 0xFFFF becomes -1 and 0xFFFE becomes -2. A size that passes is at most
    // 32767, which also bounds the buffers allocated from it.
    const auto value = static_cast<std::int16_t>(raw);
    if (value == -1) {
        return 0;
    }
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

[[nodiscard]] DescriptionRead parse(BlockReader& in) {
    // For use right after a failed take, while the reader still knows why it failed.
    const auto short_read = [&in]() {
        return in.read_error() ? DescriptionError::Unreadable : DescriptionError::Truncated;
    };

    std::array<char, 12> header{};
    if (!in.take(header.data(), header.size())) {
        return short_read();
    }
    const std::uint16_t magic = u16_at(header.data());
    if (magic != MAGIC_16BIT_NUMBERS && magic != MAGIC_32BIT_NUMBERS) {
        return DescriptionError::BadMagic;
    }
    const std::size_t number_width = magic == MAGIC_32BIT_NUMBERS ? 4 : 2;

    std::array<std::size_t, 5> sizes{};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The sizes follow the two magic bytes, at header offsets 2, 4, 6, 8 and 10.
        const auto size = section_size(u16_at(header.data() + 2 + 2 * i));
        if (!size) {
            return DescriptionError::NegativeCount;
        }
        sizes[i] = *size;
    }
    const auto [names_size, boolean_count, number_count, string_count, table_size] = sizes;
    if (names_size == 0) {
        return DescriptionError::EmptyNames;
    }
    // Fewer entries than the standard table are fine: positions at or beyond the stored count are
    // skipped in the loops below. More would have no name to be filed under.
    if (boolean_count > BOOLEAN_CAPABILITY_COUNT) {
        return DescriptionError::TooManyBooleans;
    }
    if (number_count > NUMBER_CAPABILITY_COUNT) {
        return DescriptionError::TooManyNumbers;
    }
    if (string_count > STRING_CAPABILITY_COUNT) {
        return DescriptionError::TooManyStrings;
    }

    TerminalDescription description;

    std::string names;
    // The stored size includes the terminating 0 byte. Size 0 was refused above, so the
    // subtraction cannot wrap.
    if (!in.take_string(names, names_size - 1)) {
        return short_read();
    }
    if (!is_valid_utf8(names)) {
        return DescriptionError::NamesNotUtf8;
    }
    char terminator = 0;
    if (!in.take(&terminator, 1)) {
        return short_read();
    }
    if (terminator != 0) {
        return DescriptionError::NamesNotTerminated;
    }
    description.names = split_names(names);

    std::string booleans;
    if (!in.take_string(booleans, boolean_count)) {
        return short_read();
    }
    // Only a byte of exactly 1 sets a flag; other values are left out just like 0.
    description.flags.reserve(
        static_cast<std::size_t>(std::count(booleans.begin(), booleans.end(), 1)));
    for (const std::size_t i : BOOLEAN_POSITIONS_BY_NAME) {
        if (i < boolean_count && booleans[i] == 1) {
            description.flags.append_sorted(BOOLEAN_CAPABILITY_NAMES[i], true);
        }
    }

    // Numbers start on an even offset.
    if ((names_size + boolean_count) % 2 != 0) {
        // The header is 12 bytes, so the parity of names plus flags decides: 11 and 38 make 49,
        // and one byte is skipped. Its value is not checked.
        char padding = 0;
        if (!in.take(&padding, 1)) {
            return short_read();
        }
    }

    std::string numbers;
    if (!in.take_string(numbers, number_count * number_width)) {
        return short_read();
    }
    // The marker must match the width: a 16-bit value is widened without its sign, so all ones
    // arrives as 0xFFFF and not 0xFFFFFFFF.
    const std::uint32_t absent = number_width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    description.numbers.reserve(number_count);
    for (const std::size_t i : NUMBER_POSITIONS_BY_NAME) {
        if (i >= number_count) {
            continue;
        }
        const char* p = numbers.data() + i * number_width;
        const std::uint32_t value = number_width == 4 ? u32_at(p) : u16_at(p);
        if (value != absent) {
            description.numbers.append_sorted(NUMBER_CAPABILITY_NAMES[i], value);
        }
    }

    std::string offsets;
    if (!in.take_string(offsets, string_count * 2)) {
        return short_read();
    }
    std::string table;
    if (!in.take_string(table, table_size)) {
        return short_read();
    }
    // Every offset is checked, in the stored order, before any string is kept.
    const std::string_view table_view(table);
    // Gives a view into the table, valid only while the table lives. Offsets may point into the
    // middle of another string: in "ab\0cd\0", offset 3 gives "cd" and offset 1 gives "b". An
    // absent entry must be ruled out by the caller, since it would look like an offset outside the
    // table.
    const auto string_at = [&offsets,
                            &table_view](std::size_t i) -> std::optional<std::string_view> {
        const std::uint16_t offset = u16_at(offsets.data() + 2 * i);
        if (offset == STRING_EMPTY) {
            return std::string_view();
        }
        if (offset >= table_view.size()) {
            return std::nullopt;
        }
        const std::size_t end = table_view.find('\0', offset);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return table_view.substr(offset, end - offset);
    };
    std::size_t present = 0;
    for (std::size_t i = 0; i < string_count; ++i) {
        const std::uint16_t offset = u16_at(offsets.data() + 2 * i);
        if (offset == STRING_ABSENT) {
            continue;
        }
        ++present;
        if (!string_at(i)) {
            // The lookup fails for two reasons only, so an offset inside the table means the 0
            // byte was not found.
            return offset >= table_size ? DescriptionError::OffsetOutsideTable
                                        : DescriptionError::UnterminatedString;
        }
    }
    description.strings.reserve(present);
    for (const std::size_t i : STRING_POSITIONS_BY_NAME) {
        if (i < string_count && u16_at(offsets.data() + 2 * i) != STRING_ABSENT) {
            // The dereference relies on the loop above having checked this entry. The text is
            // copied because the table is local to this function.
            description.strings.append_sorted(STRING_CAPABILITY_NAMES[i],
                                              std::string(*string_at(i)));
        }
    }
    // Extended capabilities may follow the string table; they are not read.
    return description;
}

}  // namespace

// The pointer leads into this description's own map, so it must not outlive the description; null
// means the terminal lacks the capability.
const std::string* TerminalDescription::string_capability(std::string_view name) const {
    const auto it = strings.find(name);
    return it == strings.end() ? nullptr : &it->second;
}

std::optional<std::uint32_t> TerminalDescription::number(std::string_view name) const {
    const auto it = numbers.find(name);
    if (it == numbers.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string_view description_error_name(DescriptionError error) {
    switch (error) {
        case DescriptionError::Unreadable:
            return "Unreadable";
        case DescriptionError::Truncated:
            return "Truncated";
        case DescriptionError::BadMagic:
            return "BadMagic";
        case DescriptionError::NegativeCount:
            return "NegativeCount";
        case DescriptionError::EmptyNames:
            return "EmptyNames";
        case DescriptionError::TooManyBooleans:
            return "TooManyBooleans";
        case DescriptionError::TooManyNumbers:
            return "TooManyNumbers";
        case DescriptionError::TooManyStrings:
            return "TooManyStrings";
        case DescriptionError::NamesNotUtf8:
            return "NamesNotUtf8";
        case DescriptionError::NamesNotTerminated:
            return "NamesNotTerminated";
        case DescriptionError::OffsetOutsideTable:
            return "OffsetOutsideTable";
        case DescriptionError::UnterminatedString:
            return "UnterminatedString";
    }
    // Reached only by a value that is none of the enumerators.
    return "Unknown";
}

DescriptionRead read_description(const ReadSome& read_some) {
    BlockReader in(read_some);
    return parse(in);
}

DescriptionRead read_description_file(const std::string& path) {
    // Non-blocking so that opening a fifo cannot wait for a writer; regular files ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return DescriptionError::Unreadable;
    }
    // The type is checked on the open descriptor, not the path, so the file checked is the file
    // read even if the path is replaced meanwhile.
    struct stat st {};
    // Stays in place when the status call fails or the file is not a regular one; both cases still
    // reach the close below.
    DescriptionRead result = DescriptionError::Unreadable;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        result = read_description([fd](char* buffer, std::size_t n) -> long {
            for (;;) {
                const ssize_t got = ::read(fd, buffer, n);
                // A read interrupted by a signal is retried; another failure passes on as -1 and
                // ends as Unreadable.
                if (got >= 0 || errno != EINTR) {
                    return static_cast<long>(got);
                }
            }
        });
    }
    ::close(fd);
    return result;
}

DescriptionRead read_description_bytes(std::string_view bytes) {
    // The view itself is the read position: each call cuts off what it copied, and an empty view
    // yields 0, the end of the source.
    return read_description([&bytes](char* buffer, std::size_t n) -> long {
        const std::size_t k = std::min(n, bytes.size());
        // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
        if (k > 0) {
            std::memcpy(buffer, bytes.data(), k);
        }
        bytes.remove_prefix(k);
        return static_cast<long>(k);
    });
}

}  // namespace tarnwick::runner
