#include "report/escape.hpp"

#include <cstdint>
#include <type_traits>

#include "base/byte_scan.hpp"
#include "base/text.hpp"
#include "report/piece_writer.hpp"

namespace tarnwick::runner {

namespace {

using byte_scan::Block;

// The bytes a JSON string cannot carry as they stand, and every byte of a multi-byte sequence,
// which the lossy repair has to look at.
Block json_marks(Block bytes) {
    using namespace byte_scan;
    return either(control(bytes), equal(bytes, '"'), equal(bytes, '\\'), equal(bytes, '\x7F'),
                  non_ascii(bytes));
}

// Controls XML forbids (all but tab, line feed and carriage return), and every byte of a
// multi-byte sequence, which may be invalid or one of the two non-characters.
Block xml_unsafe_marks(Block bytes) {
    using namespace byte_scan;
    const Block allowed = either(equal(bytes, '\t'), equal(bytes, '\n'), equal(bytes, '\r'));
    return either(without(control(bytes), allowed), non_ascii(bytes));
}

// Within one line of output as CDATA: what `xml_unsafe_marks` flags, and the last bytes of
// "]]>" and "<?", which must not reach the document in one piece.
Block cdata_marks(Block bytes) {
    using namespace byte_scan;
    return either(xml_unsafe_marks(bytes), equal(bytes, '>'), equal(bytes, '?'));
}

// Room for the text and a few escapes, so that a large text is not copied as it grows; room
// that is never written costs no memory. A writer holds only a bounded buffer.
template <class Out>
void reserve_for(Out& out, std::string_view text) {
    if constexpr (std::is_same_v<Out, std::string>) {
        out.reserve(out.size() + text.size() + text.size() / 4 + 32);
    }
}

// Appends the XML-safe form of what starts at `at`, where an XML-unsafe mark stopped the scan,
// and returns the number of bytes it stood for.
template <class Out>
std::size_t append_xml_safe(Out& out, std::string_view text, std::size_t at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
        if (byte == '\t' || byte == '\n' || byte == '\r') {
            out += text[at];
        } else {
            out += REPLACEMENT_CHARACTER;
        }
        return 1;
    }
    const Utf8Step step = utf8_step(text.substr(at));
    // U+FFFE and U+FFFF are not characters of XML.
    if (step.valid && step.code_point != 0xFFFE && step.code_point != 0xFFFF) {
        out.append(text.substr(at, step.length));
    } else {
        out += REPLACEMENT_CHARACTER;
    }
    return step.length;
}

// One line of captured output (no newline in it) as the body of a CDATA section.
template <class Out>
void append_cdata_line(Out& out, std::string_view line) {
    // A section ends at the first "]]>", so that sequence is split across two sections; "<?" is
    // split the same way, so that no consumer that scans the raw text for markup can mistake
    // output for a processing instruction.
    constexpr std::string_view SPLIT = "]]><![CDATA[";
    for (std::size_t at = 0;;) {
        const std::size_t next = byte_scan::find_marked(line, at, cdata_marks);
        out.append(line.substr(at, next - at));
        if (next == line.size()) {
            return;
        }
        const char c = line[next];
        if (c == '>' || c == '?') {
            if ((c == '>' && next >= 2 && line[next - 1] == ']' && line[next - 2] == ']') ||
                (c == '?' && next >= 1 && line[next - 1] == '<')) {
                out += SPLIT;
            }
            out += c;
            at = next + 1;
        } else {
            at = next + append_xml_safe(out, line, next);
        }
    }
}

}  // namespace

template <class Out>
void append_json_escaped(Out& out, std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    reserve_for(out, bytes);
    for (std::size_t at = 0;;) {
        const std::size_t next = byte_scan::find_marked(bytes, at, json_marks);
        out.append(bytes.substr(at, next - at));
        if (next == bytes.size()) {
            return;
        }
        const auto byte = static_cast<std::uint8_t>(bytes[next]);
        at = next + 1;
        switch (byte) {
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            case 0x22:
                out += "\\\"";
                break;
            case 0x5C:
                out += "\\\\";
                break;
            default:
                if (byte < 0x80) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0x0F];
                    break;
                }
                const Utf8Step step = utf8_step(bytes.substr(next));
                if (step.valid) {
                    out.append(bytes.substr(next, step.length));
                } else {
                    out += REPLACEMENT_CHARACTER;
                }
                at = next + step.length;
        }
    }
}

std::string json_escape(std::string_view bytes) {
    std::string out;
    append_json_escaped(out, bytes);
    return out;
}

std::string xml_safe_text(std::string_view bytes) {
    std::string out;
    reserve_for(out, bytes);
    for (std::size_t at = 0;;) {
        const std::size_t next = byte_scan::find_marked(bytes, at, xml_unsafe_marks);
        out.append(bytes.substr(at, next - at));
        if (next == bytes.size()) {
            return out;
        }
        at = next + append_xml_safe(out, bytes, next);
    }
}

std::string xml_attribute_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // A reader turns a raw tab or line break in an attribute into a space; as character
            // references they read back as written.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

template <class Out>
void append_cdata_sections(Out& out, std::string_view output) {
    constexpr std::string_view OPEN = "<![CDATA[";
    constexpr std::string_view CLOSE = "]]>";
    reserve_for(out, output);
    // Each line is a section of its own, the newlines character references between them. The
    // sections left empty between two newlines are dropped by their place, not by searching for
    // what an empty section looks like: the output itself may spell that, and is kept as it is.
    for (std::size_t start = 0;;) {
        const std::size_t newline = output.find('\n', start);
        const bool last = newline == std::string_view::npos;
        const std::size_t end = last ? output.size() : newline;
        if (end > start || start == 0 || last) {
            out += OPEN;
            append_cdata_line(out, output.substr(start, end - start));
            out += CLOSE;
        }
        if (last) {
            return;
        }
        out += "&#xA;";
        start = newline + 1;
    }
}

std::string cdata_sections(std::string_view output) {
    std::string out;
    append_cdata_sections(out, output);
    return out;
}

template void append_json_escaped(std::string& out, std::string_view bytes);
template void append_json_escaped(PieceWriter& out, std::string_view bytes);
template void append_cdata_sections(std::string& out, std::string_view output);
template void append_cdata_sections(PieceWriter& out, std::string_view output);

}  // namespace tarnwick::runner
