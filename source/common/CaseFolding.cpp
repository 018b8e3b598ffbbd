/*
 * Looks up each code point by binary search in a table sorted by code point and appends its folded
 * form, which is one to three code points; a code point with no entry is copied unchanged, so the
 * result can be longer than the input.
 */
#include "CaseFolding.h"

#include <algorithm>
#include <array>

namespace marlune
{
namespace
{
// One table entry; unused slots of folded hold 0 and are skipped, so an entry yields one, two or
// three code points.
struct CaseFolding
{
    char32_t codePoint;
    std::array<char32_t, 3> folded;
};

#include "CaseFoldingTables.inc"
} // namespace

std::u32string foldCase (std::u32string_view text)
{
    std::u32string result;
    result.reserve (text.size());

    for (const auto c : text)
    {
        const auto* end = std::end (caseFoldings);
        // lower_bound requires caseFoldings to be sorted by ascending codePoint; otherwise lookups
        // silently miss entries.
        const auto* found = std::lower_bound (std::begin (caseFoldings), end, c,
                                              [] (const CaseFolding& entry, char32_t value) { return entry.codePoint < value; });

        if (found == end || found->codePoint != c)
        {
            result.push_back (c);
            continue;
        }

        for (const auto folded : found->folded)
            if (folded != 0)
                result.push_back (folded);
    }

    return result;
}

} // namespace marlune
