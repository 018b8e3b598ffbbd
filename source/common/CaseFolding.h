#pragma once

#include <string>
#include <string_view>

namespace marlune
{

/** Unicode's full case folding, the same on every machine whatever its locale:
    "Glacier", "GLACIER" and "glacier" fold alike, and so do "Straße" and
    "STRASSE". A folded text may need composing again (a few letters fold to a
    base letter and a combining mark). */
std::u32string foldCase (std::u32string_view text);

} // namespace marlune
