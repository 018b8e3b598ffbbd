#pragma once

#include <string_view>

namespace marlune
{

/** True when the bytes are well-formed UTF-8 text without NUL characters.
    JUCE's string and XML code reads multi-byte sequences without checking
    that their bytes are there, so text from outside (saved states, preset
    files) is checked here before JUCE sees it. */
bool isValidUtf8Text (std::string_view bytes) noexcept;

} // namespace marlune
