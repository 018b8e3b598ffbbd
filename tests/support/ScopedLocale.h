#pragma once

#include <clocale>
#include <string>

/** Sets the C library's locale for a scope, as GTK-based hosts set it for
    the whole process; the previous locale comes back at the end. ok is false
    when the system has no such locale. */
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name)
        : previous (std::setlocale (LC_ALL, nullptr))
    {
        ok = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    bool ok = false;

private:
    std::string previous;
};
