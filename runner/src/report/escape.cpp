#include "report/escape.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace runner {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos) {
            break;
        }
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos);
    text = std::move(out);
}

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace

std::string json_escape(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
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
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string xml_safe_text(std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D) {
            out += REPLACEMENT_CHARACTER;
            continue;
        }
        // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<std::uint8_t>(text[i + 1]) == 0xBF &&
            (static_cast<std::uint8_t>(text[i + 2]) == 0xBE ||
             static_cast<std::uint8_t>(text[i + 2]) == 0xBF)) {
            out += REPLACEMENT_CHARACTER;
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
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

std::string cdata_sections(std::string_view output) {
    std::string text = xml_safe_text(output);
    // A section ends at the first "]]>", so that sequence is split across two sections; "<?" is
    // split the same way, so that no consumer that scans the raw text for markup can mistake
    // output for a processing instruction.
    replace_all(text, "]]>", "]]]]><![CDATA[>");
    replace_all(text, "<?", "<]]><![CDATA[?");
    // Each line is a section of its own, the newlines character references between them. The
    // sections left empty between two newlines are dropped by their place, not by searching for
    // what an empty section looks like: the output itself may spell that, and is kept as it is.
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', start);
        const bool last = newline == std::string::npos;
        const std::string_view line =
            std::string_view(text).substr(start, last ? std::string::npos : newline - start);
        if (!line.empty() || start == 0 || last) {
            out += "<![CDATA[";
            out += line;
            out += "]]>";
        }
        if (last) {
            return out;
        }
        out += "&#xA;";
        start = newline + 1;
    }
}

}  // namespace runner
