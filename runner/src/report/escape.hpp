#pragma once

#include <string>
#include <string_view>

namespace tarnwick::runner {

// The body of a JSON string, byte by byte: control bytes, the double quote, the backslash and DEL
// are escaped; everything else, "/" and the bytes of multi-byte characters included, passes
// through unchanged. Each invalid UTF-8 sequence becomes U+FFFD on the way, as the lossy
// conversion makes it, so that any bytes give valid JSON.
// The `append_` forms add to a string or to a PieceWriter.
std::string json_escape(std::string_view bytes);
template <class Out>
void append_json_escaped(Out& out, std::string_view bytes);

// Text that XML 1.0 can carry: invalid UTF-8 and the characters the language forbids even in
// CDATA (C0 controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) become U+FFFD.
// Without this one stray escape byte in a check's output would make the whole document unreadable.
std::string xml_safe_text(std::string_view bytes);

// An attribute value: the ampersand, the less-than sign and the double quote as entity
// references, tab, line feed and carriage return as character references. The caller passes
// text that went through `xml_safe_text`.
std::string xml_attribute_escape(std::string_view text);

// Captured output as CDATA sections that no content can close early, each newline written as a
// character reference between sections, so the document keeps its single final line break.
std::string cdata_sections(std::string_view output);
template <class Out>
void append_cdata_sections(Out& out, std::string_view output);

}  // namespace tarnwick::runner
