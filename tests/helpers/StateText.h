#pragma once

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

// The plug-in's LV2 state property, and the standalone program's settings
// file, hold its state block in the framework's text form for binary data:
// the byte count, a dot, then six bits per character, least significant bits
// first, drawn from this alphabet.
inline std::string decodeStateString (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0)
        return {};

    const auto size = (size_t) std::strtoul (text.substr (0, dot).c_str(), nullptr, 10);
    std::string bytes (size, '\0');

    for (size_t i = dot + 1, bit = 0; i < text.size(); ++i, bit += 6)
    {
        const auto value = alphabet.find (text[i]);

        if (value == std::string::npos)
            return {};

        for (size_t b = 0; b < 6; ++b)
            if (((value >> b) & 1) != 0 && (bit + b) / 8 < size)
                bytes[(bit + b) / 8] = (char) (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }

    return bytes;
}

/** The inverse, for handing a plug-in a state block of the test's making. */
inline std::string encodeStateString (const std::string& bytes)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    auto text = std::to_string (bytes.size()) + ".";
    const auto numBits = bytes.size() * 8;

    for (size_t bit = 0; bit < numBits; bit += 6)
    {
        size_t value = 0;

        for (size_t b = 0; b < 6 && bit + b < numBits; ++b)
            if ((((unsigned char) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1) != 0)
                value |= (size_t) 1 << b;

        text += alphabet[value];
    }

    return text;
}

/** The parameter values in the XML of a state block: id to value. */
inline std::map<std::string, float> parameterValuesOf (const std::string& stateBlock)
{
    std::map<std::string, float> values;
    const std::regex param ("<PARAM id=\"([^\"]+)\" value=\"([^\"]+)\"");

    for (std::sregex_iterator it (stateBlock.begin(), stateBlock.end(), param), end; it != end; ++it)
        values[(*it)[1].str()] = std::strtof ((*it)[2].str().c_str(), nullptr);

    return values;
}
