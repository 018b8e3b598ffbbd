#pragma once

#include <string>
#include <unordered_map>

/** Every help text of the editor, by key. Components that show tooltips
    carry their own copy and read it with operator[], so a key that is not in
    the table gives an empty text. The texts are UTF-8, typographic quotes and
    dashes included. */
class TooltipTexts
{
public:
    TooltipTexts();

    std::unordered_map<std::string, std::string> texts;
};
