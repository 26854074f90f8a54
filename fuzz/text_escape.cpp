// Feeds arbitrary bytes, as a check might print or name them, through every text transform that
// puts them into a message or a report: the lossy UTF-8 repair, the quoting of values, JSON
// string escaping, XML text and attribute escaping, and captured output as CDATA. Each output
// is decoded again the way its reader would decode it, and must give back the repaired text:
// nothing the checks print may be lost or changed on its way into a report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "fuzz_target.hpp"
#include "report/escape.hpp"
#include "tarnwick/runner/render.hpp"

namespace {

// Prints the text by its length, since a view need not end in a 0 byte, though %.*s still stops at
// the first 0 byte inside it. The abort is what makes the fuzzer record the input as a crash.
// Because this never returns, the decoders below can call it in a branch or a switch default and
// go on as if the bad case could not occur.
[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "text transforms: %s: \"%.*s\"\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// Picks the shortest UTF-8 form by range and fills it from the top bits down, six bits to each
// trailing byte. U+00E9, for example, gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Surrogates and
// values above 0x10FFFF are not checked here; both callers rule them out first.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns -1 for uppercase digits too, so both decoders hold the escapers to lowercase hex.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A quoted value as its reader takes it apart.
std::string unquote(std::string_view quoted) {
    // The length test comes first: front() needs a character, and a lone quote would pass as both
    // ends and make size() - 2 wrap around.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        fail("a quoted text without its quotes", quoted);
    }
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare
        // as negative. U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F, so 0xC2
        // 0xA0, a no-break space, is let through.
        const auto byte = static_cast<unsigned char>(body[i]);
        // C0 and C1 controls and DEL are never printable.
        const bool c1 =
            byte == 0xC2 && i + 1 < body.size() && static_cast<unsigned char>(body[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1 || body[i] == '"') {
            fail("a control character or quote left bare", quoted);
        }
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        // Steps onto the character after the backslash, so an escaped quote never reaches the
        // bare-quote test above. The three characters "\" have a lone backslash as body and end
        // here.
        if (++i == body.size()) {
            fail("a dangling backslash", quoted);
        }
        switch (body[i]) {
            case '0':
                out += '\0';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
            case '\\':
                out += body[i];
                break;
            case 'u': {
                const std::size_t close = body.find('}', i);
                // With i on the u, the digits run from i + 2 up to the closing brace: at least
                // one, at most six, and no leading zero. Six digits fit in 24 bits, so cp cannot
                // overflow. The order matters: body[i + 2] is read only once a brace is known to
                // lie beyond it.
                if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos ||
                    close == i + 2 || close > i + 8 || body[i + 2] == '0') {
                    fail("a malformed code point escape", quoted);
                }
                std::uint32_t cp = 0;
                for (std::size_t j = i + 2; j < close; ++j) {
                    const int digit = hex_value(body[j]);
                    if (digit < 0) {
                        fail("a code point escape with a character that is no lowercase hex digit",
                             quoted);
                    }
                    cp = cp * 16 + static_cast<std::uint32_t>(digit);
                }
                if (cp == '\t' || cp == '\n' || cp == '\r' || cp == '"' || cp == '\\' ||
                    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    fail("a code point escape for a character with its own form, or no character",
                         quoted);
                }
                append_utf8(out, cp);
                // Leaves i on the brace; the loop's own increment moves past it.
                i = close;
                break;
            }
            default:
                fail("an unknown escape", quoted);
        }
    }
    return out;
}

// A JSON string body as a JSON reader decodes it (the escapes it may contain).
std::string json_unescape(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        // Unlike unquote, this lets DEL and the C1 controls stand bare, because JSON requires
        // escapes only below 0x20.
        if (byte < 0x20 || body[i] == '"') {
            fail("JSON body with a bare control character or quote", body);
        }
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (++i == body.size()) {
            fail("JSON body with a dangling backslash", body);
        }
        switch (body[i]) {
            case 'b':
                out += '\b';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'f':
                out += '\f';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
            case '\\':
            case '/':
                out += body[i];
                break;
            case 'u': {
                if (i + 4 >= body.size()) {
                    fail("JSON body with a short \\u escape", body);
                }
                std::uint32_t cp = 0;
                for (std::size_t j = i + 1; j <= i + 4; ++j) {
                    const int digit = hex_value(body[j]);
                    if (digit < 0) {
                        fail("JSON body with a bad \\u escape", body);
                    }
                    cp = cp * 16 + static_cast<std::uint32_t>(digit);
                }
                // Either half of a surrogate pair is refused, even when the other half follows, so
                // characters above U+FFFF have to arrive as plain UTF-8. Four digits cannot exceed
                // 0xFFFF, so no upper bound is needed.
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    fail("JSON body with a lone surrogate escape", body);
                }
                append_utf8(out, cp);
                i += 4;
                break;
            }
            default:
                fail("JSON body with an unknown escape", body);
        }
    }
    return out;
}

// Characters XML 1.0 cannot carry at all, in a valid UTF-8 text.
bool has_xml_forbidden(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return true;
        }
        // These are U+FFFE and U+FFFF in UTF-8. In valid text 0xEF occurs only as a lead byte, so
        // a match cannot start in the middle of another character.
        if (text.substr(i).starts_with("\xEF\xBF\xBE") ||
            text.substr(i).starts_with("\xEF\xBF\xBF")) {
            return true;
        }
    }
    return false;
}

// Accepts exactly the six references below; any other ampersand fails, even one that starts a
// reference XML itself defines, such as &gt;. A bare > or apostrophe passes, as neither ends a
// double-quoted value.
std::string attribute_unescape(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '<' || escaped[i] == '"') {
            fail("an attribute value with a bare < or \"", escaped);
        }
        // A reader would turn these into spaces; they must travel as character references.
        if (escaped[i] == '\t' || escaped[i] == '\n' || escaped[i] == '\r') {
            fail("an attribute value with a raw tab or line break", escaped);
        }
        if (escaped[i] != '&') {
            out += escaped[i];
            continue;
        }
        const std::string_view rest = escaped.substr(i);
        if (rest.starts_with("&amp;")) {
            out += '&';
            // One less than the length of the reference, here and in the branches below, since the
            // loop adds the last step.
            i += 4;
        } else if (rest.starts_with("&lt;")) {
            out += '<';
            i += 3;
        } else if (rest.starts_with("&quot;")) {
            out += '"';
            i += 5;
        } else if (rest.starts_with("&#9;")) {
            out += '\t';
            i += 3;
        } else if (rest.starts_with("&#10;")) {
            out += '\n';
            i += 4;
        } else if (rest.starts_with("&#13;")) {
            out += '\r';
            i += 4;
        } else {
            fail("an attribute value with a bare &", escaped);
        }
    }
    return out;
}

// Captured output as an XML reader sees it: CDATA sections and newline references, nothing else.
std::string cdata_content(std::string_view xml) {
    constexpr std::string_view OPEN = "<![CDATA[";
    constexpr std::string_view CLOSE = "]]>";
    constexpr std::string_view NEWLINE = "&#xA;";
    // Searches the whole output, so a newline is refused inside a section as well and can only
    // travel as a reference between sections.
    if (xml.find('\n') != std::string_view::npos || xml.find("<?") != std::string_view::npos) {
        fail("CDATA output with a raw newline or a processing-instruction opener", xml);
    }
    std::string out;
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::string_view rest = xml.substr(i);
        if (rest.starts_with(OPEN)) {
            // Sections do not nest: the first ]]> after the opener closes this one. Text that
            // itself holds ]]> must therefore be split over two sections, for example a]] and >b,
            // which the appends join again to a]]>b.
            const std::size_t end = xml.find(CLOSE, i + OPEN.size());
            if (end == std::string_view::npos) {
                fail("an unclosed CDATA section", xml);
            }
            // For <![CDATA[ab]]> at i = 0 the closer is found at 11, and 11 - 0 - 9 leaves the 2
            // characters of content.
            out.append(xml.substr(i + OPEN.size(), end - i - OPEN.size()));
            i = end + CLOSE.size();
        } else if (rest.starts_with(NEWLINE)) {
            out += '\n';
            i += NEWLINE.size();
        } else {
            fail("CDATA output with text outside its sections", xml);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string repaired = tarnwick::runner::utf8_lossy(input);
    // Checked before anything else, because the repaired text is the yardstick for the comparisons
    // that follow.
    if (!tarnwick::runner::is_valid_utf8(repaired)) {
        fail("the lossy repair left invalid UTF-8", input);
    }
    if (tarnwick::runner::is_valid_utf8(input) && repaired != input) {
        fail("the lossy repair changed valid UTF-8", input);
    }

    // The raw input goes in, so quoting has to repair invalid bytes itself and in the same way as
    // utf8_lossy.
    if (unquote(tarnwick::runner::quoted(input)) != repaired) {
        fail("a quoted text does not read back as the repaired text", input);
    }

    // Escaped from the repaired text first, so that a round-trip failure here points to the
    // escaping, and a mismatch in the next check to the repair of raw bytes.
    const std::string json = tarnwick::runner::json_escape(repaired);
    if (json_unescape(json) != repaired) {
        fail("a JSON string does not read back as its text", input);
    }
    if (tarnwick::runner::json_escape(input) != json) {
        fail("JSON escaping repairs bytes otherwise than the lossy repair", input);
    }

    const std::string safe = tarnwick::runner::xml_safe_text(input);
    // Validity is tested first because has_xml_forbidden relies on it.
    if (!tarnwick::runner::is_valid_utf8(safe) || has_xml_forbidden(safe)) {
        fail("XML text that XML cannot carry", input);
    }
    // Only text without forbidden characters must come through unchanged; otherwise safe may
    // differ from repaired, so the two XML round trips below compare with safe instead.
    if (!has_xml_forbidden(repaired) && safe != repaired) {
        fail("XML-safe text changed characters XML can carry", input);
    }
    if (attribute_unescape(tarnwick::runner::xml_attribute_escape(safe)) != safe) {
        fail("an attribute value does not read back as its text", input);
    }

    // Takes the raw input but must read back as safe, so the CDATA path has to treat invalid bytes
    // and forbidden characters just as xml_safe_text does.
    if (cdata_content(tarnwick::runner::cdata_sections(input)) != safe) {
        fail("captured output as CDATA does not read back as the output", input);
    }
    return 0;
}
