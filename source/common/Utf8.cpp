/*
 * Checks UTF-8 sequence by sequence, decoding each multi-byte one so that cut-off, overlong,
 * surrogate and out-of-range forms are refused along with NUL.
 */
#include "Utf8.h"

namespace marlune
{

bool isValidUtf8Text (std::string_view bytes) noexcept
{
    size_t i = 0;

    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char> (bytes[i]);

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        char32_t codePoint = 0;

        // Stray continuation bytes 0x80 to 0xbf, and lead bytes 0xf8 to 0xff, match none of these
        // and are refused.
        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1f; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0f; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07; }
        else
            return false;

        if (extra > bytes.size() - 1 - i) // the sequence is cut off
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto continuation = static_cast<unsigned char> (bytes[i + k]);
            if ((continuation & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (continuation & 0x3f);
        }

        // Overlong forms are refused: C0 80 decodes to 0, which is below 0x80, the smallest
        // two-byte value.
        constexpr char32_t smallestOf[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallestOf[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

} // namespace marlune
