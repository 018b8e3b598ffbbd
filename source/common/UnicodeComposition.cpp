/*
 * Composes and decomposes Unicode text with two tables from the included file: combining classes,
 * and canonical pairs with their composed letters. Both are sorted and binary-searched.
 * composeCanonically walks the text once, folding each mark into the last starter where compose
 * finds a precomposed letter and no mark between them blocks it. withoutMarks turns the pair table
 * round by composed letter, takes letters apart recursively and drops every code point whose class
 * is not 0.
 */
#include "UnicodeComposition.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace marlune
{
namespace
{
struct CompositionPair
{
    char32_t first, second, composed;
};

#include "UnicodeCompositionTables.inc"

int combiningClassOf (char32_t c) noexcept
{
    // combiningClasses must be sorted by code point for lower_bound. A code point not listed has
    // class 0, a starter.
    const auto* end = std::end (combiningClasses);
    const auto* found = std::lower_bound (std::begin (combiningClasses), end, c,
                                          [] (const auto& entry, char32_t value) { return entry.first < value; });
    return found != end && found->first == c ? found->second : 0;
}

// Hangul syllables compose by arithmetic rather than by table.
constexpr char32_t hangulBase = 0xac00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11a7;
constexpr char32_t leadCount = 19, vowelCount = 21, trailCount = 28, syllableCount = leadCount * vowelCount * trailCount;

char32_t compose (char32_t first, char32_t second) noexcept
{
    // Lead plus vowel: 0x1100 and 0x1161 give 0xac00 + (0·21 + 0)·28 = 0xac00.
    if (first >= leadBase && first < leadBase + leadCount && second >= vowelBase && second < vowelBase + vowelCount)
        return hangulBase + ((first - leadBase) * vowelCount + (second - vowelBase)) * trailCount;

    // A syllable with no trailing consonant plus a trail: 0xac00 and 0x11a8 give 0xac01. trailBase
    // itself is excluded, since it adds nothing.
    if (first >= hangulBase && first < hangulBase + syllableCount && (first - hangulBase) % trailCount == 0
        && second > trailBase && second < trailBase + trailCount)
        return first + (second - trailBase);

    const auto* end = std::end (compositionPairs);
    const auto* found = std::lower_bound (std::begin (compositionPairs), end, std::pair { first, second },
                                          [] (const CompositionPair& entry, const std::pair<char32_t, char32_t>& value)
                                          { return std::pair { entry.first, entry.second } < value; });
    // 0 means no composition, which the caller tests as false.
    return found != end && found->first == first && found->second == second ? found->composed : 0;
}
} // namespace

namespace
{
/** The composition table turned round: composed letter to its pair. */
const std::vector<CompositionPair>& decompositions()
{
    // Built once, on the first call, and shared by every later call.
    static const auto table = []
    {
        std::vector<CompositionPair> byComposed (std::begin (compositionPairs), std::end (compositionPairs));
        std::sort (byComposed.begin(), byComposed.end(), [] (const CompositionPair& a, const CompositionPair& b) { return a.composed < b.composed; });
        return byComposed;
    }();
    return table;
}

void appendBaseOf (char32_t c, std::u32string& result)
{
    const auto& table = decompositions();
    const auto found = std::lower_bound (table.begin(), table.end(), c,
                                         [] (const CompositionPair& entry, char32_t value) { return entry.composed < value; });

    if (found != table.end() && found->composed == c)
    {
        // The first of a pair may itself be composed ("ǖ" is "ü" and a macron).
        appendBaseOf (found->first, result);
        // The second of a pair is kept only when it is a starter; a mark is dropped, as every mark
        // is below.
        if (combiningClassOf (found->second) == 0)
            appendBaseOf (found->second, result);
        return;
    }

    if (combiningClassOf (c) == 0)
        result.push_back (c);
}
} // namespace

std::u32string withoutMarks (std::u32string_view text)
{
    std::u32string result;
    result.reserve (text.size());

    for (const auto c : text)
        appendBaseOf (c, result);

    return result;
}

std::u32string composeCanonically (std::u32string_view text)
{
    std::u32string result;
    result.reserve (text.size());

    // Index in result of the last starter, npos until one is seen, so marks at the start stay as
    // they are.
    size_t starter = std::u32string::npos;
    int lastClass = 0;

    for (const auto c : text)
    {
        const auto combiningClass = combiningClassOf (c);

        // A mark joins the last starter unless a mark of the same or a higher
        // class stands between them (it would be "blocked").
        if (starter != std::u32string::npos && (lastClass < combiningClass || lastClass == 0))
        {
            if (const auto composed = compose (result[starter], c))
            {
                // The composed letter replaces the starter in place and the mark is not kept.
                // lastClass stays as it was, so the next mark is weighed against the marks before
                // this one.
                result[starter] = composed;
                continue;
            }
        }

        if (combiningClass == 0)
            starter = result.size();

        lastClass = combiningClass;
        result.push_back (c);
    }

    return result;
}

} // namespace marlune
