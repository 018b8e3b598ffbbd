#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

/** Sets the locale for a scope as a host may set it for the whole process:
    the C++ global locale (std::locale::global, which iostreams and JUCE's
    number printing follow) and the C library's (setlocale, which GTK-based
    hosts set). Both come back at the end. ok is false when the system has
    no such locale. */
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name)
        : previousC (std::setlocale (LC_ALL, nullptr))
    {
        try
        {
            std::locale::global (std::locale (name));
            ok = std::setlocale (LC_ALL, name) != nullptr;
        }
        catch (const std::runtime_error&)
        {
            ok = false;
        }
    }

    ~ScopedLocale()
    {
        std::locale::global (previousGlobal);
        std::setlocale (LC_ALL, previousC.c_str());
    }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    bool ok = false;

private:
    std::string previousC;
    std::locale previousGlobal;
};
