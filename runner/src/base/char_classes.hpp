#pragma once

namespace tarnwick::runner {

// Character classes of the Unicode character database that text quoting needs; how each is
// drawn, and from which Unicode version, is stated in the generator, scripts/gen_char_classes.py.

// Whether a character shows as itself in a diagnostic: assigned, and neither a control, a format
// character, a private-use character, nor a separator other than the ASCII space.
bool is_printable(char32_t cp);

// Whether a character extends the grapheme before it (combining marks and the like), so that
// written alone it would merge into the preceding quote or escape.
bool is_grapheme_extend(char32_t cp);

}  // namespace tarnwick::runner
