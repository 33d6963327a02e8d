#include "Utf8Text.h"

#include <cstdio>

namespace QuorlinHost
{
    bool isValidUtf8 (const char* bytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (bytes);

        while (*p != 0)
        {
            const auto lead = *p++;

            if (lead < 0x80)
                continue;

            // The lead byte gives the length and the range the second byte may take.
            int more = 0;
            unsigned char low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)
                more = 1;
            else if (lead == 0xe0)
                more = 2, low = 0xa0;
            else if (lead == 0xed)
                more = 2, high = 0x9f;
            else if (lead >= 0xe1 && lead <= 0xef)
                more = 2;
            else if (lead == 0xf0)
                more = 3, low = 0x90;
            else if (lead >= 0xf1 && lead <= 0xf3)
                more = 3;
            else if (lead == 0xf4)
                more = 3, high = 0x8f;
            else
                return false;

            for (int i = 0; i < more; ++i, ++p, low = 0x80, high = 0xbf)
                if (*p < low || *p > high)
                    return false;
        }

        return true;
    }

    std::string escapedBytes (const char* bytes)
    {
        std::string text;

        for (const auto* p = reinterpret_cast<const unsigned char*> (bytes); *p != 0; ++p)
        {
            if (*p >= 0x20 && *p < 0x7f && *p != '\\')
            {
                text += (char) *p;
                continue;
            }

            char escape[5];
            std::snprintf (escape, sizeof (escape), "\\x%02x", *p);
            text += escape;
        }

        return text;
    }
}
