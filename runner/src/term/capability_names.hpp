/*
 * Builds three compile-time tables that turn a position in a description's section into a
 * capability name, and beside each an index that walks the same table in name order. The literals
 * pass through a constructor that runs in the compiler, and the ordering of the resulting objects
 * then drives the sort that yields the index. An entry of an index is a position, good both for
 * the name table and for the section's own data. Inserting or moving a name shifts what later
 * positions mean, while the indexes follow by themselves.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::runner {

// A capability's name, held in place rather than pointed to: a table of pointers would be
// relocated, page by page, each time a position-independent program starts, and these tables
// are only read when a colour terminal's description is.
class CapabilityName {
  public:
    // The longest names, such as "setcolor", fill these eight bytes exactly. A longer name needs a
    // larger value here, which must stay within what the one-byte size_ can count.
    static constexpr std::size_t CAPACITY = 8;

    // Being consteval, this runs only in the compiler, so a name has to be a constant and costs
    // nothing at run time. It stays implicit so that the tables can be written as plain string
    // literals.
    consteval CapabilityName(const char* name) {
        while (name[size_] != '\0') {
            // Checked only once another character is known to follow: an eight-letter name ends
            // the loop with size_ at 8 and is accepted, while a ninth letter arrives here with
            // size_ already 8.
            if (size_ == CAPACITY) {
                // A throw reached during constant evaluation is a compile error, so an overlong
                // name stops the build instead of being cut short.
                throw "capability name too long";
            }
            text_[size_] = name[size_];
            ++size_;
        }
    }
    // The length is passed explicitly because a name of full capacity has no terminating zero. The
    // view points into this object and must not outlive it.
    constexpr operator std::string_view() const { return {text_, size_}; }
    friend constexpr bool operator==(const CapabilityName& a, std::string_view b) {
        return std::string_view(a) == b;
    }
    // Bytes compare as unsigned values and a prefix sorts before its extensions: "kBEG" comes
    // before "kbeg", and "kf1", "kf10", "kf2" follow in that order. Anything that searches or
    // merges by these names has to use the same order.
    friend constexpr auto operator<=>(const CapabilityName& a, const CapabilityName& b) {
        // The text's three-way comparison, which not every C++ library has for string_view yet.
        return std::string_view(a).compare(std::string_view(b)) <=> 0;
    }

  private:
    // Zeroed in full because the constructor writes only the name's own bytes, and a compile-time
    // constant should hold no indeterminate ones.
    char text_[CAPACITY] = {};
    // One byte keeps an entry at nine bytes without padding, where a std::size_t would bring
    // alignment gaps into each of the table's entries.
    std::uint8_t size_ = 0;
};

// The standard capability names of the compiled terminal-description format, in the order in
// which a description stores its booleans, numbers and string offsets. A description never
// holds more entries of a section than its table has names.
inline constexpr std::size_t BOOLEAN_CAPABILITY_COUNT = 44;
// The count and the list must change together: a surplus name does not fit the array, and a
// missing one would need a default constructor that CapabilityName lacks, so either mismatch fails
// to compile.
inline constexpr std::size_t NUMBER_CAPABILITY_COUNT = 39;
// The largest of the three counts, and well within the 16-bit positions that the name-order
// indexes store.
inline constexpr std::size_t STRING_CAPABILITY_COUNT = 414;

// Flags.
inline constexpr std::array<CapabilityName, BOOLEAN_CAPABILITY_COUNT> BOOLEAN_CAPABILITY_NAMES = {
    "bw",   "am",   "xsb",   "xhp",  "xenl",  "eo",    "gn",   "hc",   "km",   "hs",   "in",
    "da",   "db",   "mir",   "msgr", "os",    "eslok", "xt",   "hz",   "ul",   "xon",  "nxon",
    "mc5i", "chts", "nrrmc", "npc",  "ndscr", "ccc",   "bce",  "hls",  "xhpa", "crxm", "daisy",
    "xvpa", "sam",  "cpix",  "lpix", "OTbs",  "OTns",  "OTnc", "OTMT", "OTNL", "OTpt", "OTxr",
};

// Numbers; "colors" is the number of colours the terminal can show.
inline constexpr std::array<CapabilityName, NUMBER_CAPABILITY_COUNT> NUMBER_CAPABILITY_NAMES = {
    "cols",  "it",     "lines",  "lm",     "xmc",   "pb",   "vt",    "wsl",   "nlab",  "lh",
    "lw",    "ma",     "wnum",   "colors", "pairs", "ncv",  "bufsz", "spinv", "spinh", "maddr",
    "mjump", "mcs",    "mls",    "npins",  "orc",   "orl",  "orhi",  "orvi",  "cps",   "widcs",
    "btns",  "bitwin", "bitype", "OTug",   "OTdC",  "OTdN", "OTdB",  "OTdT",  "OTkn",
};

// Strings, each a control string or a parameterized template for one.
inline constexpr std::array<CapabilityName, STRING_CAPABILITY_COUNT> STRING_CAPABILITY_NAMES = {
    "cbt",   "bel",    "cr",    "csr",   "tbc",     "clear", "el",      "ed",       "hpa",
    "cmdch", "cup",    "cud1",  "home",  "civis",   "cub1",  "mrcup",   "cnorm",    "cuf1",
    "ll",    "cuu1",   "cvvis", "dch1",  "dl1",     "dsl",   "hd",      "smacs",    "blink",
    "bold",  "smcup",  "smdc",  "dim",   "smir",    "invis", "prot",    "rev",      "smso",
    "smul",  "ech",    "rmacs", "sgr0",  "rmcup",   "rmdc",  "rmir",    "rmso",     "rmul",
    "flash", "ff",     "fsl",   "is1",   "is2",     "is3",   "if",      "ich1",     "il1",
    "ip",    "kbs",    "ktbc",  "kclr",  "kctab",   "kdch1", "kdl1",    "kcud1",    "krmir",
    "kel",   "ked",    "kf0",   "kf1",   "kf10",    "kf2",   "kf3",     "kf4",      "kf5",
    "kf6",   "kf7",    "kf8",   "kf9",   "khome",   "kich1", "kil1",    "kcub1",    "kll",
    "knp",   "kpp",    "kcuf1", "kind",  "kri",     "khts",  "kcuu1",   "rmkx",     "smkx",
    "lf0",   "lf1",    "lf10",  "lf2",   "lf3",     "lf4",   "lf5",     "lf6",      "lf7",
    "lf8",   "lf9",    "rmm",   "smm",   "nel",     "pad",   "dch",     "dl",       "cud",
    "ich",   "indn",   "il",    "cub",   "cuf",     "rin",   "cuu",     "pfkey",    "pfloc",
    "pfx",   "mc0",    "mc4",   "mc5",   "rep",     "rs1",   "rs2",     "rs3",      "rf",
    "rc",    "vpa",    "sc",    "ind",   "ri",      "sgr",   "hts",     "wind",     "ht",
    "tsl",   "uc",     "hu",    "iprog", "ka1",     "ka3",   "kb2",     "kc1",      "kc3",
    "mc5p",  "rmp",    "acsc",  "pln",   "kcbt",    "smxon", "rmxon",   "smam",     "rmam",
    "xonc",  "xoffc",  "enacs", "smln",  "rmln",    "kbeg",  "kcan",    "kclo",     "kcmd",
    "kcpy",  "kcrt",   "kend",  "kent",  "kext",    "kfnd",  "khlp",    "kmrk",     "kmsg",
    "kmov",  "knxt",   "kopn",  "kopt",  "kprv",    "kprt",  "krdo",    "kref",     "krfr",
    "krpl",  "krst",   "kres",  "ksav",  "kspd",    "kund",  "kBEG",    "kCAN",     "kCMD",
    "kCPY",  "kCRT",   "kDC",   "kDL",   "kslt",    "kEND",  "kEOL",    "kEXT",     "kFND",
    "kHLP",  "kHOM",   "kIC",   "kLFT",  "kMSG",    "kMOV",  "kNXT",    "kOPT",     "kPRV",
    "kPRT",  "kRDO",   "kRPL",  "kRIT",  "kRES",    "kSAV",  "kSPD",    "kUND",     "rfi",
    "kf11",  "kf12",   "kf13",  "kf14",  "kf15",    "kf16",  "kf17",    "kf18",     "kf19",
    "kf20",  "kf21",   "kf22",  "kf23",  "kf24",    "kf25",  "kf26",    "kf27",     "kf28",
    "kf29",  "kf30",   "kf31",  "kf32",  "kf33",    "kf34",  "kf35",    "kf36",     "kf37",
    "kf38",  "kf39",   "kf40",  "kf41",  "kf42",    "kf43",  "kf44",    "kf45",     "kf46",
    "kf47",  "kf48",   "kf49",  "kf50",  "kf51",    "kf52",  "kf53",    "kf54",     "kf55",
    "kf56",  "kf57",   "kf58",  "kf59",  "kf60",    "kf61",  "kf62",    "kf63",     "el1",
    "mgc",   "smgl",   "smgr",  "fln",   "sclk",    "dclk",  "rmclk",   "cwin",     "wingo",
    "hup",   "dial",   "qdial", "tone",  "pulse",   "hook",  "pause",   "wait",     "u0",
    "u1",    "u2",     "u3",    "u4",    "u5",      "u6",    "u7",      "u8",       "u9",
    "op",    "oc",     "initc", "initp", "scp",     "setf",  "setb",    "cpi",      "lpi",
    "chr",   "cvr",    "defc",  "swidm", "sdrfq",   "sitm",  "slm",     "smicm",    "snlq",
    "snrmq", "sshm",   "ssubm", "ssupm", "sum",     "rwidm", "ritm",    "rlm",      "rmicm",
    "rshm",  "rsubm",  "rsupm", "rum",   "mhpa",    "mcud1", "mcub1",   "mcuf1",    "mvpa",
    "mcuu1", "porder", "mcud",  "mcub",  "mcuf",    "mcuu",  "scs",     "smgb",     "smgbp",
    "smglp", "smgrp",  "smgt",  "smgtp", "sbim",    "scsd",  "rbim",    "rcsd",     "subcs",
    "supcs", "docr",   "zerom", "csnm",  "kmous",   "minfo", "reqmp",   "getm",     "setaf",
    "setab", "pfxl",   "devt",  "csin",  "s0ds",    "s1ds",  "s2ds",    "s3ds",     "smglr",
    "smgtb", "birep",  "binel", "bicr",  "colornm", "defbi", "endbi",   "setcolor", "slines",
    "dispc", "smpch",  "rmpch", "smsc",  "rmsc",    "pctrm", "scesc",   "scesa",    "ehhlm",
    "elhlm", "elohlm", "erhlm", "ethlm", "evhlm",   "sgr1",  "slength", "OTi2",     "OTrs",
    "OTnl",  "OTbc",   "OTko",  "OTma",  "OTG2",    "OTG3",  "OTG1",    "OTG4",     "OTGR",
    "OTGL",  "OTGU",   "OTGD",  "OTGH",  "OTGV",    "OTGC",  "meml",    "memu",     "box1",
};

// The positions of a table's names in ascending byte order, worked out while compiling so
// that a description is read into sorted order without comparing names.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> positions_by_name(
    const std::array<CapabilityName, N>& names) {
    std::array<std::uint16_t, N> order{};
    // Starts from the identity order, so the sort only permutes positions and each one stays in
    // the result exactly once.
    for (std::size_t i = 0; i < N; ++i) {
        order[i] = static_cast<std::uint16_t>(i);
    }
    // Compares the names but moves only the positions, leaving the name table in the order the
    // file format requires. Equal names would end up in no particular order, since std::sort is
    // not stable.
    std::sort(order.begin(), order.end(),
              [&names](std::uint16_t a, std::uint16_t b) { return names[a] < names[b]; });
    return order;
}

// Capitals sort first, so this begins 40, 41, 37 for "OTMT", "OTNL", "OTbs", and reaches position
// 1, "am", after the seven names that start with "OT".
inline constexpr auto BOOLEAN_POSITIONS_BY_NAME = positions_by_name(BOOLEAN_CAPABILITY_NAMES);
// Begins 36, 34, 35, 37 for "OTdB", "OTdC", "OTdN", "OTdT".
inline constexpr auto NUMBER_POSITIONS_BY_NAME = positions_by_name(NUMBER_CAPABILITY_NAMES);
inline constexpr auto STRING_POSITIONS_BY_NAME = positions_by_name(STRING_CAPABILITY_NAMES);

}  // namespace tarnwick::runner
