/*
 * Exercises the compiled-description reader on input built in memory, so that header counts,
 * offsets and string bytes can be chosen exactly. A DescriptionSpec lists capabilities by name,
 * compile_description turns it into a RawDescription, and encode() produces the bytes; tests that
 * need a broken layout change the raw form between those two steps. The bytes reach the reader as
 * a string, through a callback or as a file on disk. The outcome is a variant, either a
 * description or an error, which two small helpers unpack for the comparisons.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/terminfo_builder.hpp"
#include "term/capability_names.hpp"
#include "term/terminfo.hpp"

namespace {

using tarnwick::runner::DescriptionError;
using tarnwick::runner::DescriptionRead;
using tarnwick::runner::TerminalDescription;
using test_support::DescriptionSpec;
using test_support::RawDescription;

// A successful read gives the text "a description", which equals no error name. A test expecting a
// refusal then fails with a readable message instead of an exception from the variant.
std::string error_text(const DescriptionRead& read) {
    if (const auto* error = std::get_if<DescriptionError>(&read)) {
        return std::string(tarnwick::runner::description_error_name(*error));
    }
    return "a description";
}

// The failure is non-fatal and names the error. The empty description that follows lets the
// caller's comparisons run on.
TerminalDescription expect_description(const DescriptionRead& read) {
    if (const auto* description = std::get_if<TerminalDescription>(&read)) {
        return *description;
    }
    ADD_FAILURE() << "refused: " << error_text(read);
    return {};
}

// OTxr, OTkn and box1 are the last standard names of their sections, and values are found by
// position, so each section has to extend to its end. 70000 does not fit in 16 bits and shows that
// the wide layout is read at full width.
DescriptionSpec sample_spec(bool wide) {
    DescriptionSpec wanted;
    wanted.names = "sample|sample-alias|Sample terminal, long name";
    wanted.wide_numbers = wide;
    wanted.flags = {"am", "bce", "OTxr"};
    wanted.numbers = {{"cols", 80}, {"colors", wide ? 70000u : 256u}, {"OTkn", 12}};
    wanted.strings = {{"sgr0", "\x1b[m"},
                      {"setaf", "\x1b[3%p1%dm"},
                      {"setab", "\x1b[4%p1%dm"},
                      {"bel", "\x07"},
                      {"box1", "+-+"}};
    return wanted;
}

TEST(TerminfoReader, ReadsBothNumberLayouts) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "32-bit numbers" : "16-bit numbers");
        const DescriptionSpec wanted = sample_spec(wide);
        const TerminalDescription d = expect_description(
            tarnwick::runner::read_description_bytes(compile_description(wanted).encode()));
        // Only the bar separates names. The comma and the spaces in the long name must come
        // through unchanged.
        EXPECT_EQ(d.names, (std::vector<std::string>{"sample", "sample-alias",
                                                     "Sample terminal, long name"}));
        EXPECT_EQ(d.flags, (decltype(d.flags){{"am", true}, {"bce", true}, {"OTxr", true}}));
        EXPECT_EQ(d.numbers, (decltype(d.numbers){
                                 {"cols", 80u}, {"colors", wide ? 70000u : 256u}, {"OTkn", 12u}}));
        EXPECT_EQ(d.strings, (decltype(d.strings)(wanted.strings.begin(), wanted.strings.end())));
    }
}

// Every slot of every section filled: the last entry of each section lands on the last
// standard name, and each value on the name at its own position.
TEST(TerminfoReader, FullSectionsMapEverySlotToItsStandardName) {
    for (const bool wide : {false, true}) {
        RawDescription raw;
        // The magic number selects the width of the number section: 0432 for two bytes per number,
        // 01036 for four.
        raw.magic = wide ? 01036 : 0432;
        raw.booleans.assign(tarnwick::runner::BOOLEAN_CAPABILITY_COUNT, 1);
        for (std::uint32_t i = 0; i < tarnwick::runner::NUMBER_CAPABILITY_COUNT; ++i) {
            // Each slot holds a different value, so a shift by even one position shows up in the
            // lookups below.
            raw.numbers.push_back(1000 + i);
        }
        for (std::size_t i = 0; i < tarnwick::runner::STRING_CAPABILITY_COUNT; ++i) {
            // The offset is the table size before the string is appended, which is where that
            // string starts. At five bytes or fewer per string, the table stays far below what 16
            // bits can address.
            raw.offsets.push_back(static_cast<std::uint16_t>(raw.table.size()));
            raw.table += "s" + std::to_string(i);
            raw.table.push_back('\0');
        }
        const TerminalDescription d =
            expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
        // The counts are checked first: a name that was dropped or assigned to two slots would
        // leave a map smaller than its section.
        ASSERT_EQ(d.flags.size(), tarnwick::runner::BOOLEAN_CAPABILITY_COUNT);
        ASSERT_EQ(d.numbers.size(), tarnwick::runner::NUMBER_CAPABILITY_COUNT);
        ASSERT_EQ(d.strings.size(), tarnwick::runner::STRING_CAPABILITY_COUNT);
        // Lookups search by name, so the reader must leave every section sorted.
        const auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
        EXPECT_TRUE(std::is_sorted(d.flags.begin(), d.flags.end(), by_name));
        EXPECT_TRUE(std::is_sorted(d.numbers.begin(), d.numbers.end(), by_name));
        EXPECT_TRUE(std::is_sorted(d.strings.begin(), d.strings.end(), by_name));
        // The flags are all true, so only their presence can be checked. Numbers and strings below
        // also prove that the value belongs to the name.
        for (const std::string_view name : tarnwick::runner::BOOLEAN_CAPABILITY_NAMES) {
            EXPECT_EQ(d.flags.count(name), 1u) << name;
        }
        for (std::size_t i = 0; i < tarnwick::runner::NUMBER_CAPABILITY_COUNT; ++i) {
            EXPECT_EQ(d.numbers.at(std::string(tarnwick::runner::NUMBER_CAPABILITY_NAMES[i])),
                      1000 + i);
        }
        for (std::size_t i = 0; i < tarnwick::runner::STRING_CAPABILITY_COUNT; ++i) {
            EXPECT_EQ(d.strings.at(std::string(tarnwick::runner::STRING_CAPABILITY_NAMES[i])),
                      "s" + std::to_string(i));
        }
    }
}

TEST(CapabilityMap, KeepsNamesSortedAndUnique) {
    tarnwick::runner::CapabilityMap<int> map{{"setaf", 1}, {"am", 2}, {"OTbs", 3}};
    EXPECT_TRUE(map.emplace("colors", 4));
    // Inserting a name that is already there returns false and keeps the first value, which the
    // lookup of "am" below confirms to be 2 and not 5.
    EXPECT_FALSE(map.emplace("am", 5));
    std::vector<std::string> names;
    for (const auto& [name, value] : map) {
        names.push_back(name);
    }
    // The order is by byte value, so the capital letters of OTbs come before the lower-case names.
    EXPECT_EQ(names, (std::vector<std::string>{"OTbs", "am", "colors", "setaf"}));
    EXPECT_EQ(map.at("am"), 2);
    EXPECT_EQ(map.find("sgr0"), map.end());
    EXPECT_THROW((void)map.at("sgr0"), std::out_of_range);
    EXPECT_TRUE(map.erase("setaf"));
    EXPECT_FALSE(map.erase("setaf"));
    // The expected map is built in another order, which shows that equality depends on the
    // contents and not on how they were inserted.
    EXPECT_EQ(map, (tarnwick::runner::CapabilityMap<int>{{"colors", 4}, {"OTbs", 3}, {"am", 2}}));
}

TEST(TerminfoReader, AbsentMarkersAndEmptyStrings) {
    // Booleans: only the byte 1 means present.
    RawDescription raw;
    // The slots stand for bw, am, xsb, xhp and xenl in that order, so only the first and the last
    // are expected as flags.
    raw.booleans = {1, 0, 2, 0xFF, 1};
    // At 16 bits only 0xFFFF is absent; 0xFFFE is an ordinary value.
    raw.numbers = {0xFFFF, 0xFFFE, 0, 0x7FFF};
    // 0xFFFF absent, 0xFFFE empty, an offset to a 0 byte is also empty.
    raw.offsets = {test_support::STRING_ABSENT, 0xFFFE, 0, 1};
    // The explicit length is needed because the text begins with a 0 byte, which would otherwise
    // end it at once. Offset 0 points at that byte and gives an empty string; offset 1 gives "ab".
    raw.table = std::string("\0ab\0", 4);
    TerminalDescription d =
        expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
    EXPECT_EQ(d.flags, (decltype(d.flags){{"bw", true}, {"xenl", true}}));
    EXPECT_EQ(d.numbers, (decltype(d.numbers){{"it", 0xFFFEu}, {"lines", 0u}, {"lm", 0x7FFFu}}));
    EXPECT_EQ(d.strings, (decltype(d.strings){{"bel", ""}, {"cr", ""}, {"csr", "ab"}}));

    // At 32 bits 0xFFFF is a value and only 0xFFFFFFFF is absent.
    raw = RawDescription{};
    raw.magic = 01036;
    raw.numbers = {0xFFFFFFFFu, 0xFFFFu, 0xFFFFFFFEu};
    d = expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
    // 0xFFFFFFFE, one below the absent marker, is kept as a number, just as 0xFFFE is in the
    // narrow layout.
    EXPECT_EQ(d.numbers, (decltype(d.numbers){{"it", 0xFFFFu}, {"lines", 0xFFFFFFFEu}}));
}

TEST(TerminfoReader, MinusOneCountsAsAnEmptySection) {
    RawDescription raw;
    // This tolerance covers the four counts set here. A names size of -1 is refused as EmptyNames,
    // as the malformed layouts below show.
    raw.boolean_count = -1;
    raw.number_count = -1;
    raw.string_count = -1;
    raw.table_size = -1;
    const TerminalDescription d =
        expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
    EXPECT_EQ(d.names, (std::vector<std::string>{"test-term", "terminal built by a test"}));
    EXPECT_TRUE(d.flags.empty());
    EXPECT_TRUE(d.numbers.empty());
    EXPECT_TRUE(d.strings.empty());
}

// The numbers start after one padding byte exactly when the names and booleans end on an odd
// offset; reading the padding as a number (or a number as padding) shifts every value.
TEST(TerminfoReader, SkipsTheAlignmentByteOnlyAfterAnOddLength) {
    struct Case {
        std::string names;
        std::size_t booleans;
    };
    // What counts is the length of the names plus their 0 byte plus the booleans. "ab" with none
    // is 3 and needs padding, "ab" with one is 4 and does not; with 44 booleans, "a" gives 46 and
    // "ab" gives 47.
    for (const Case& c : {Case{"ab", 0}, Case{"ab", 1}, Case{"abc", 0}, Case{"abc", 1},
                          Case{"a", 44}, Case{"ab", 44}}) {
        SCOPED_TRACE(c.names + " with " + std::to_string(c.booleans) + " booleans");
        RawDescription raw;
        raw.names = c.names;
        raw.booleans.assign(c.booleans, 0);
        // All four bytes differ, so a misplaced start cannot go unnoticed: stored low byte first
        // they are 02 01 04 03, and reading one byte late would turn the first number into 0x0401.
        raw.numbers = {0x0102, 0x0304};
        raw.offsets = {0};
        raw.table = std::string("x\0", 2);
        const TerminalDescription d =
            expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
        EXPECT_EQ(d.numbers, (decltype(d.numbers){{"cols", 0x0102u}, {"it", 0x0304u}}));
        EXPECT_EQ(d.strings, (decltype(d.strings){{"cbt", "x"}}));
    }
}

TEST(TerminfoReader, IgnoresWhatFollowsTheStringTable) {
    RawDescription raw = compile_description(sample_spec(false));
    const TerminalDescription plain =
        expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
    // Extended capabilities would be stored after the string table. The bytes placed there are no
    // valid section, so the read succeeds only if nothing tries to interpret them. The length is
    // given because the second byte is 0.
    raw.trailing = std::string("\x01\x00\xff\xff garbage that is not an extended section", 44);
    const TerminalDescription extended =
        expect_description(tarnwick::runner::read_description_bytes(raw.encode()));
    EXPECT_EQ(extended.strings, plain.strings);
    EXPECT_EQ(extended.numbers, plain.numbers);
}

// One broken rule per case, each on an otherwise valid description.
TEST(TerminfoReader, RefusesEachMalformedLayout) {
    struct Case {
        const char* what;
        // A plain function pointer is enough here, since lambdas without captures convert to it.
        void (*mutate)(RawDescription&);
        DescriptionError expected;
    };
    // Several cases sit right at a limit. Counts of -2 are the first refused value below the
    // accepted -1, and 45, 40 and 415 are each one more than the number of standard names in that
    // section. 0x1A01 is the narrow magic 0x011A with its bytes exchanged.
    const Case cases[] = {
        {"unknown magic", [](RawDescription& r) { r.magic = 0433; }, DescriptionError::BadMagic},
        {"byte-swapped magic", [](RawDescription& r) { r.magic = 0x1A01; },
         DescriptionError::BadMagic},
        {"names size -2", [](RawDescription& r) { r.names_size = -2; },
         DescriptionError::NegativeCount},
        {"boolean count -2", [](RawDescription& r) { r.boolean_count = -2; },
         DescriptionError::NegativeCount},
        {"number count -300", [](RawDescription& r) { r.number_count = -300; },
         DescriptionError::NegativeCount},
        {"string count -32768", [](RawDescription& r) { r.string_count = -32768; },
         DescriptionError::NegativeCount},
        {"table size -2", [](RawDescription& r) { r.table_size = -2; },
         DescriptionError::NegativeCount},
        {"names size 0", [](RawDescription& r) { r.names_size = 0; }, DescriptionError::EmptyNames},
        {"names size -1", [](RawDescription& r) { r.names_size = -1; },
         DescriptionError::EmptyNames},
        {"45 booleans", [](RawDescription& r) { r.booleans.assign(45, 1); },
         DescriptionError::TooManyBooleans},
        {"40 numbers", [](RawDescription& r) { r.numbers.assign(40, 1); },
         DescriptionError::TooManyNumbers},
        {"415 strings", [](RawDescription& r) { r.offsets.assign(415, 0xFFFF); },
         DescriptionError::TooManyStrings},
        {"names not UTF-8", [](RawDescription& r) { r.names = "bad\xff|name"; },
         DescriptionError::NamesNotUtf8},
        {"names cut inside a character", [](RawDescription& r) { r.names = "caf\xc3"; },
         DescriptionError::NamesNotUtf8},
        {"names not ended by 0", [](RawDescription& r) { r.names_terminator = '|'; },
         DescriptionError::NamesNotTerminated},
        {"offset just past the table",
         [](RawDescription& r) { r.offsets[0] = static_cast<std::uint16_t>(r.table.size()); },
         DescriptionError::OffsetOutsideTable},
        {"offset far past the table", [](RawDescription& r) { r.offsets.back() = 0x8000; },
         DescriptionError::OffsetOutsideTable},
        {"offset beyond a table declared short",
         [](RawDescription& r) {
             // The declared size and the actual bytes shrink together. If only the bytes were cut,
             // the input would end early and be reported as Truncated, hiding the offset check
             // this case is about.
             r.table_size = 2;
             r.table.resize(2);
         },
         DescriptionError::OffsetOutsideTable},
        {"last string without its 0", [](RawDescription& r) { r.table.pop_back(); },
         DescriptionError::UnterminatedString},
        {"string table shorter than declared",
         [](RawDescription& r) { r.table_size = static_cast<std::int16_t>(r.table.size() + 1); },
         DescriptionError::Truncated},
        {"more names declared than present", [](RawDescription& r) { r.names_size = 30000; },
         DescriptionError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh description, and the check that it is accepted comes
        // before the change. The refusal afterwards can then only be due to that one change.
        RawDescription raw = compile_description(sample_spec(false));
        ASSERT_TRUE(std::holds_alternative<TerminalDescription>(
            tarnwick::runner::read_description_bytes(raw.encode())));
        c.mutate(raw);
        EXPECT_EQ(error_text(tarnwick::runner::read_description_bytes(raw.encode())),
                  tarnwick::runner::description_error_name(c.expected));
    }
}

TEST(TerminfoReader, EveryProperPrefixIsTruncated) {
    for (const bool wide : {false, true}) {
        const std::string bytes = compile_description(sample_spec(wide)).encode();
        // The loop runs from the empty input up to one byte short of the whole. Wherever the cut
        // falls, in the header, the names or the table, the answer must be Truncated and not an
        // error about the contents that did arrive.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            EXPECT_EQ(error_text(tarnwick::runner::read_description_bytes(bytes.substr(0, length))),
                      "Truncated")
                << "prefix of " << length << " bytes";
        }
    }
}

// A description larger than one read block, with strings straddling the block boundaries,
// read whole blocks at a time and also from a source that trickles single bytes.
TEST(TerminfoReader, ReadsThroughFixedBlocksAcrossBoundaries) {
    RawDescription raw;
    for (std::size_t i = 0; i < tarnwick::runner::STRING_CAPABILITY_COUNT; ++i) {
        raw.offsets.push_back(static_cast<std::uint16_t>(raw.table.size()));
        // Lengths run from 40 to 76 and the letter changes with each string, so bytes lost,
        // repeated or joined wrongly at a block boundary alter some value. The whole table is
        // about 24000 bytes, which still fits a signed 16-bit size.
        raw.table += std::string(40 + i % 37, static_cast<char>('a' + i % 26));
        raw.table.push_back('\0');
    }
    const std::string bytes = raw.encode();
    // More than two blocks guarantees at least three reads, so the input crosses two boundaries.
    ASSERT_GT(bytes.size(), 2u * 8192u);

    std::vector<std::size_t> requests;
    std::string_view rest = bytes;
    const DescriptionRead blocks =
        tarnwick::runner::read_description([&](char* buffer, std::size_t n) {
            // The callback returns how many bytes it stored, and 0 once nothing is left. Recording
            // each requested size lets the test check how the reader asks, besides what it
            // returns.
            requests.push_back(n);
            const std::size_t k = std::min(n, rest.size());
            std::copy_n(rest.data(), k, buffer);
            rest.remove_prefix(k);
            return static_cast<long>(k);
        });
    EXPECT_EQ(requests, std::vector<std::size_t>(requests.size(), 8192u));
    // This is the size divided by the block, rounded up: 25000 bytes would take 4 reads. It also
    // means the reader stops once it has the whole description and does not ask again to find the
    // end.
    EXPECT_EQ(requests.size(), (bytes.size() + 8191) / 8192);

    rest = bytes;
    const DescriptionRead trickle =
        tarnwick::runner::read_description([&](char* buffer, std::size_t n) {
            // The suffix on the returned numbers matters: a lambda with several return statements
            // and no declared type needs the same type in each of them.
            if (n == 0 || rest.empty()) {
                return 0L;
            }
            // One byte per call is far less than was asked for, so the reader must go on calling
            // until a field is complete and must not take a short read for the end.
            buffer[0] = rest[0];
            rest.remove_prefix(1);
            return 1L;
        });
    const TerminalDescription a = expect_description(blocks);
    const TerminalDescription b = expect_description(trickle);
    ASSERT_EQ(a.strings.size(), tarnwick::runner::STRING_CAPABILITY_COUNT);
    EXPECT_EQ(a.strings, b.strings);
    // box1 is the last slot, index 413. 413 % 37 is 6 and 413 % 26 is 23, so it must hold 46 times
    // the letter x.
    EXPECT_EQ(a.strings.at("box1"), std::string(40 + 413 % 37, static_cast<char>('a' + 413 % 26)));
}

TEST(TerminfoReader, ReadErrorsRefuseTheFile) {
    const std::string bytes = compile_description(sample_spec(false)).encode();
    // The error comes before anything was read, inside the header, and one byte before the end. In
    // each case the result must be Unreadable, which keeps a failing source distinct from input
    // that merely ends early.
    for (const std::size_t good : {std::size_t{0}, std::size_t{5}, bytes.size() - 1}) {
        std::size_t served = 0;
        const DescriptionRead read =
            tarnwick::runner::read_description([&](char* buffer, std::size_t n) {
                if (served == good) {
                    return -1L;
                }
                // At most good - served bytes are handed out, so served reaches the limit exactly
                // and the next call reports the error.
                const std::size_t k = std::min(n, good - served);
                std::copy_n(bytes.data() + served, k, buffer);
                served += k;
                return static_cast<long>(k);
            });
        EXPECT_EQ(error_text(read), "Unreadable") << "error after " << good << " bytes";
    }
}

TEST(TerminfoReader, ReadsOnlyRegularFiles) {
    test_support::TempDir dir;
    const std::string bytes = compile_description(sample_spec(true)).encode();
    test_support::write_bytes(dir / "file", bytes);
    EXPECT_EQ(expect_description(tarnwick::runner::read_description_file(dir / "file"))
                  .numbers.at("colors"),
              70000u);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A fifo without a writer would block an ordinary open; it must be refused at once.
    EXPECT_EQ(error_text(tarnwick::runner::read_description_file(dir / "fifo")), "Unreadable");
    EXPECT_EQ(error_text(tarnwick::runner::read_description_file(dir.path())), "Unreadable");
    EXPECT_EQ(error_text(tarnwick::runner::read_description_file(dir / "missing")), "Unreadable");
    test_support::write_bytes(dir / "unreadable", bytes);
    ::chmod((dir / "unreadable").c_str(), 0);
    // Asks whether the removed permissions bind this process at all. Where they do not, the file
    // opens normally and there is no refusal to expect.
    if (::access((dir / "unreadable").c_str(), R_OK) != 0) {  // root reads anything
        EXPECT_EQ(error_text(tarnwick::runner::read_description_file(dir / "unreadable")),
                  "Unreadable");
    }
}

// Damaged and random files never stop the reader; whatever it accepts carries only standard
// names.
TEST(TerminfoReader, SurvivesDamagedAndRandomFiles) {
    // The seed is fixed and the sequence of this generator is laid down by the C++ standard, so a
    // failing round comes back on the next run.
    std::mt19937 rng(20240611);
    const std::string valid[] = {compile_description(sample_spec(false)).encode(),
                                 compile_description(sample_spec(true)).encode()};
    std::size_t accepted = 0;
    // A refusal is a fine outcome here, whatever the error. Only accepted input is examined: it
    // must have a name, its flags must be true and carry standard names, and no string may contain
    // a 0 byte.
    const auto check = [&](const std::string& bytes) {
        const DescriptionRead read = tarnwick::runner::read_description_bytes(bytes);
        if (const auto* d = std::get_if<TerminalDescription>(&read)) {
            ++accepted;
            EXPECT_FALSE(d->names.empty());
            for (const auto& [name, value] : d->flags) {
                EXPECT_TRUE(value);
                EXPECT_NE(std::find(tarnwick::runner::BOOLEAN_CAPABILITY_NAMES.begin(),
                                    tarnwick::runner::BOOLEAN_CAPABILITY_NAMES.end(), name),
                          tarnwick::runner::BOOLEAN_CAPABILITY_NAMES.end());
            }
            for (const auto& [name, value] : d->strings) {
                EXPECT_EQ(value.find('\0'), std::string::npos);
            }
        }
    };
    for (int round = 0; round < 20000; ++round) {
        // The two remainders are linked. Flipped and cut files start from the 16-bit description,
        // header damage starts from the 32-bit one, and the last case replaces the content
        // altogether.
        std::string bytes = valid[round % 2];
        switch (round % 4) {
            case 0:  // flip a few bytes anywhere
                for (int k = 0; k < 1 + round % 5; ++k) {
                    bytes[rng() % bytes.size()] = static_cast<char>(rng());
                }
                break;
            case 1:  // damage the header only
                // The first twelve bytes are the header, six 16-bit fields holding the magic
                // number and the sizes. One changed byte there can make a count negative, too
                // large or inconsistent with the data.
                bytes[rng() % 12] = static_cast<char>(rng());
                break;
            case 2:  // cut and append noise
                // The new length is always shorter than the original, possibly 0, and up to 63
                // random bytes follow. The header may then promise data that is partly noise or
                // not there.
                bytes.resize(rng() % bytes.size());
                for (unsigned k = rng() % 64; k > 0; --k) {
                    bytes.push_back(static_cast<char>(rng()));
                }
                break;
            default: {  // a plausible header over random bytes
                bytes.assign(12 + rng() % 2000, '\0');
                for (char& b : bytes) {
                    b = static_cast<char>(rng());
                }
                bytes[0] = 0x1A;
                // The second byte picks the layout and the first is corrected to match, giving 1A
                // 01 or 1E 02. With a valid magic number the random counts behind it are reached,
                // where random bytes alone would nearly always stop at BadMagic.
                bytes[1] = (rng() % 2) ? 0x01 : 0x02;
                if (bytes[1] == 0x02) {
                    bytes[0] = 0x1E;
                }
                break;
            }
        }
        check(bytes);
    }
    // The mutations leave many files intact enough to be read.
    EXPECT_GT(accepted, 100u);
}

}  // namespace
