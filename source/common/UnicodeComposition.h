#pragma once

#include <string>
#include <string_view>

namespace marlune
{

/** Canonical composition (the composing step of Unicode's NFC): a base
    letter followed by combining marks becomes the precomposed letter where
    Unicode defines one, so that "e" + U+0301 and "é" compare equal. Text whose
    marks are already in canonical order (as keyboards and file systems
    produce it) comes out in NFC. */
std::u32string composeCanonically (std::u32string_view text);

/** The base letters of a text: every letter that Unicode composes from a
    base and marks is taken apart canonically, and the marks (code points
    with a combining class) are left out, so that "Ångström" reads
    "Angstrom" and "Éclair" "Eclair". Letters that are no composition
    ("ß", "Ø", "Æ") stay as they are. */
std::u32string withoutMarks (std::u32string_view text);

} // namespace marlune
