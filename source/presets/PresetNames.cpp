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

bool isListedBefore (const juce::String& a, const juce::String& b)
{
    const auto key = [] (const juce::String& name)
    {
        auto composed = marlune::composeCanonically (codePointsOf (name));
        auto folded = marlune::composeCanonically (marlune::foldCase (composed));
        return std::tuple { std::move (folded), std::move (composed), codePointsOf (name) };
    };

    return key (a) < key (b);
}

} // namespace Service
