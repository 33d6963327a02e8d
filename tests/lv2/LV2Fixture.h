/*
 * Shares one lazily loaded lilv world among the tests, with helpers that look up the plug-in in
 * it, read a file of its bundle and check samples for NaN and infinity.
 */
#pragma once

#include "LV2TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

/** The world of the whole test program, loaded once from the build's LV2 folder. */
inline LV2TestWorld& testWorld()
{
    static LV2TestWorld world (QUORLIN_LV2_PATH, QUORLIN_LV2_CORE_BUNDLE);
    return world;
}

inline const LilvPlugin* pluginUnderTest()
{
    return testWorld().findPlugin (QUORLIN_LV2_URI);
}

inline std::string bundleFile (const std::string& name)
{
    /* A file that cannot be opened yields an empty string, the same as an empty file. */
    std::ifstream in (std::string (QUORLIN_LV2_PATH) + "/Quorlin.lv2/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool allFinite (const std::vector<float>& samples)
{
    /* An empty vector counts as finite, so callers need samples in it. */
    for (auto sample : samples)
        if (! std::isfinite (sample))
            return false;

    return true;
}

namespace uris
{
    inline const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    inline const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    inline const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
    inline const std::string patch = "http://lv2plug.in/ns/ext/patch#";
    inline const std::string options = "http://lv2plug.in/ns/ext/options#";
    inline const std::string atom = "http://lv2plug.in/ns/ext/atom#";
}
