#pragma once

#include <string>

namespace QuorlinHost
{
    /** Whether the bytes are well-formed UTF-8: no stray continuation byte,
        no overlong form, no surrogate, nothing past U+10FFFF. The framework's
        strings take every other byte sequence for something else, so a name
        in another encoding would name another file. */
    bool isValidUtf8 (const char* bytes);

    /** The bytes as printable ASCII for a message: each byte outside it, and
        the backslash, as an escape (caf\xe9.mp3). */
    std::string escapedBytes (const char* bytes);
}
