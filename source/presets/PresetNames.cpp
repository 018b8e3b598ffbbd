/*
 * Sorts and matches preset names the same way in every locale. Each name becomes UTF-32 code
 * points and goes through the common Unicode helpers for canonical composition, case folding and
 * mark removal. isListedBefore compares the mark-free keys first, reading runs of digits as
 * numbers. Only on a tie does it fall back to plain code-point order.
 */
#include "PresetNames.h"

#include "common/CaseFolding.h"
#include "common/UnicodeComposition.h"

#include <string>
#include <tuple>

namespace Service
{
namespace
{
std::u32string codePointsOf (const juce::String& text)
{
    std::u32string result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back (static_cast<char32_t> (p.getAndAdvance()));
    return result;
}

// The static_assert makes the cast reinterpret storage of equal width, and the constructor reads
// up to the null that c_str supplies.
juce::String stringOf (const std::u32string& codePoints)
{
    static_assert (sizeof (char32_t) == sizeof (juce::juce_wchar));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (codePoints.c_str())));
}
} // namespace

juce::String composedName (const juce::String& name)
{
    return stringOf (marlune::composeCanonically (codePointsOf (name)));
}

namespace
{
bool isDigit (char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

/** Compares two texts with runs of digits by their value: -1, 0 or 1.
    Leading zeros do not count here ("02" and "2" are equal). */
int compareWithNumbers (const std::u32string& a, const std::u32string& b)
{
    // i and j advance separately because each side skips its own leading zeros. "Hall 02" against
    // "Hall 2" skips the left zero, finds two runs of length one, ends on both sides at once and
    // returns 0.
    size_t i = 0, j = 0;

    while (i < a.size() && j < b.size())
    {
        if (isDigit (a[i]) && isDigit (b[j]))
        {
            auto endA = i, endB = j;
            while (endA < a.size() && isDigit (a[endA])) ++endA;
            while (endB < b.size() && isDigit (b[endB])) ++endB;
            while (i + 1 < endA && a[i] == U'0') ++i;
            while (j + 1 < endB && b[j] == U'0') ++j;

            // The longer run without leading zeros is the larger number;
            // runs of one length compare digit by digit.
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;

            for (; i < endA; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j] ? -1 : 1;

            continue;
        }

        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;

        ++i;
        ++j;
    }

    // A text that is a prefix of the other comes first, so "Hall" sorts before "Hall 2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
} // namespace

bool isListedBefore (const juce::String& a, const juce::String& b)
{
    struct Key
    {
        std::u32string bases, folded, composed, stored;
    };

    const auto key = [] (const juce::String& name)
    {
        auto stored = codePointsOf (name);
        auto composed = marlune::composeCanonically (stored);
        // Composed again because folding can yield a letter plus a separate mark.
        auto folded = marlune::composeCanonically (marlune::foldCase (composed));
        auto bases = marlune::withoutMarks (folded);
        return Key { std::move (bases), std::move (folded), std::move (composed), std::move (stored) };
    };

    const auto ka = key (a), kb = key (b);

    if (const auto first = compareWithNumbers (ka.bases, kb.bases); first != 0)
        return first < 0;

    // Reached only when the mark-free keys tie. The stored form comes last, so two different names
    // never compare equal.
    return std::tie (ka.folded, ka.composed, ka.stored) < std::tie (kb.folded, kb.composed, kb.stored);
}

} // namespace Service
