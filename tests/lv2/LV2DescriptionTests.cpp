/*
 * Compares the bundle's description with expected values written out in the tests. Most checks
 * query the data through lilv and the shared test world; a few search the raw Turtle text, where
 * the exact spelling matters. Each test asserts that the plug-in was found before handing it to
 * lilv. Ownership differs between lilv calls: nodes the caller owns are freed here, while those
 * borrowed from a plug-in, port or collection are left alone.
 */
#include "LV2Fixture.h"

#include <algorithm>
#include <set>

// What an LV2 host reads of the bundle before it runs the plug-in: the URI it
// stores in its projects, the name and category it lists, the features it must
// offer, the ports it connects and the parameters it shows.

namespace
{
    // Takes ownership of the node: the text is copied into the string before the node is freed. A
    // null node gives an empty string, so an absent name fails a comparison instead of crashing.
    std::string nodeText (LilvNode* node)
    {
        std::string text = node == nullptr ? "" : lilv_node_is_uri (node) ? lilv_node_as_uri (node)
                                                                          : lilv_node_as_string (node);
        lilv_node_free (node);
        return text;
    }

    // Takes ownership of the collection and frees it with its members, after their URIs have been
    // copied. The set drops order and duplicates, so callers compare contents alone.
    std::set<std::string> uriSet (LilvNodes* nodes)
    {
        std::set<std::string> result;

        LILV_FOREACH (nodes, i, nodes)
        result.insert (lilv_node_as_uri (lilv_nodes_get (nodes, i)));

        lilv_nodes_free (nodes);
        return result;
    }

    TEST (LV2Bundle, IsFoundByItsUriInTheFolderGivenToTheHost)
    {
        // Exactly one plug-in must be in the world, so an extra one picked up from elsewhere fails
        // here too.
        ASSERT_EQ (lilv_plugins_size (lilv_world_get_all_plugins (testWorld().world)), 1u);
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        EXPECT_TRUE (lilv_plugin_verify (plugin));
        // The URI node belongs to the plug-in and is read directly. The name and author nodes are
        // the caller's, hence nodeText.
        EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_get_uri (plugin)), QUORLIN_LV2_URI);
        EXPECT_EQ (nodeText (lilv_plugin_get_name (plugin)), "Quorlin");
        EXPECT_EQ (nodeText (lilv_plugin_get_author_name (plugin)), "Ostravel");

        // The URI the manifest gives the plug-in is the absolute one, not a
        // name a host would resolve against the bundle's folder.
        const auto manifest = bundleFile ("manifest.ttl");
        // The search includes the line break and tab after the URI, so a change in the manifest's
        // layout fails it even if the meaning stays the same.
        EXPECT_NE (manifest.find (std::string ("<") + QUORLIN_LV2_URI + ">\n\ta lv2:Plugin"), std::string::npos);
        EXPECT_EQ (manifest.find ("<Quorlin>"), std::string::npos);
    }

    TEST (LV2Bundle, NamesNoEmptyAddressesForTheMaker)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        EXPECT_EQ (lilv_plugin_get_author_homepage (plugin), nullptr);
        EXPECT_EQ (lilv_plugin_get_author_email (plugin), nullptr);

        // In Turtle an empty reference resolves to the document's own address, so a parsed query
        // would show an ordinary URI. The raw text still shows the empty one.
        for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "quorlin.ttl" })
            EXPECT_EQ (bundleFile (file).find ("<>"), std::string::npos) << file;
    }

    TEST (LV2Bundle, IsListedAsACompressorWithItsVersion)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        const auto* pluginClass = lilv_plugin_get_class (plugin);
        ASSERT_NE (pluginClass, nullptr);
        EXPECT_EQ (std::string (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass))), uris::lv2 + "CompressorPlugin");
        EXPECT_TRUE (testWorld().ask (QUORLIN_LV2_URI, uris::rdf + "type", uris::lv2 + "CompressorPlugin"));

        // The third argument, -1, differs from both expected numbers and cannot be mistaken for
        // either. These numbers are fixed here and must change with the bundle's, whereas the
        // revision below is compared with QUORLIN_VERSION.
        EXPECT_EQ (testWorld().floatOf (QUORLIN_LV2_URI, uris::lv2 + "minorVersion", -1.0f), 9.0f);
        EXPECT_EQ (testWorld().floatOf (QUORLIN_LV2_URI, uris::lv2 + "microVersion", -1.0f), 0.0f);
        EXPECT_NE (bundleFile ("dsp.ttl").find (std::string ("doap:revision \"") + QUORLIN_VERSION + "\""), std::string::npos);
    }

    TEST (LV2Bundle, AsksForWhatItCannotStartWithout)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        const std::set<std::string> required { "http://lv2plug.in/ns/ext/urid#map",
                                               "http://lv2plug.in/ns/ext/options#options",
                                               "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength" };
        // Whole sets are compared, so one more required feature fails as surely as a missing one.
        // An LV2 host that lacks a required feature must not load the plug-in.
        EXPECT_EQ (uriSet (lilv_plugin_get_required_features (plugin)), required);

        // The plug-in refuses to start without the maximum block length.
        EXPECT_TRUE (testWorld().ask (QUORLIN_LV2_URI, uris::options + "requiredOption",
                                      "http://lv2plug.in/ns/ext/buf-size#maxBlockLength"));

        auto* stateInterface = lilv_new_uri (testWorld().world, "http://lv2plug.in/ns/ext/state#interface");
        EXPECT_TRUE (lilv_plugin_has_extension_data (plugin, stateInterface));
        lilv_node_free (stateInterface);

        // The plug-in has no programs, so a host lists no presets of the
        // bundle's own: only the user's.
        auto* presetClass = lilv_new_uri (testWorld().world, "http://lv2plug.in/ns/ext/presets#Preset");
        auto* presets = lilv_plugin_get_related (plugin, presetClass);
        EXPECT_EQ (lilv_nodes_size (presets), 0u);
        lilv_nodes_free (presets);
        lilv_node_free (presetClass);
    }

    TEST (LV2Bundle, OffersStereoAudioPortsControlMessagesAndTheLatency)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        // The order matters: the port class check below compares these values with <=, so the
        // audio kinds come first, then atom, then control.
        enum Kind
        {
            audioIn,
            audioOut,
            atomIn,
            atomOut,
            controlIn,
            controlOut
        };
        struct Row
        {
            const char* symbol;
            Kind kind;
            float minimum, maximum, defaultValue;
        };
        // A row's position is the port index, which hosts use to connect buffers, so reordering
        // the ports fails the test. NAN marks ranges that are not compared, since the loop reads a
        // range for controlIn rows alone.
        const Row rows[] {
            { "audio_in_1", audioIn, NAN, NAN, NAN },
            { "audio_in_2", audioIn, NAN, NAN, NAN },
            { "audio_out_1", audioOut, NAN, NAN, NAN },
            { "audio_out_2", audioOut, NAN, NAN, NAN },
            { "in", atomIn, NAN, NAN, NAN },
            { "out", atomOut, NAN, NAN, NAN },
            { "latency", controlOut, NAN, NAN, NAN },
            { "freeWheeling", controlIn, 0.0f, 1.0f, 0.0f },
            { "enabled", controlIn, 0.0f, 1.0f, 1.0f },
        };

        auto* world = testWorld().world;
        auto* input = lilv_new_uri (world, LILV_URI_INPUT_PORT);
        auto* output = lilv_new_uri (world, LILV_URI_OUTPUT_PORT);
        auto* audio = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
        auto* atom = lilv_new_uri (world, LILV_URI_ATOM_PORT);
        auto* control = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        auto* reportsLatency = lilv_new_uri (world, (uris::lv2 + "reportsLatency").c_str());

        // Stops the test on a wrong count, as the loop below uses each row number as a port index.
        ASSERT_EQ (lilv_plugin_get_num_ports (plugin), std::size (rows));

        for (uint32_t index = 0; index < std::size (rows); ++index)
        {
            const auto& row = rows[index];
            SCOPED_TRACE (row.symbol);
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            ASSERT_NE (port, nullptr);

            EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), row.symbol);
            EXPECT_FALSE (nodeText (lilv_port_get_name (plugin, port)).empty());

            const auto isInput = row.kind == audioIn || row.kind == atomIn || row.kind == controlIn;
            EXPECT_TRUE (lilv_port_is_a (plugin, port, isInput ? input : output));
            // For atomOut, value 3, the first comparison with audioOut (1) fails and the second
            // with atomOut (3) holds, giving atom. The latency row, value 5, passes both by and
            // gives control.
            EXPECT_TRUE (lilv_port_is_a (plugin, port, row.kind <= audioOut ? audio : row.kind <= atomOut ? atom
                                                                                                          : control));

            if (row.kind == controlIn)
            {
                // lilv_port_get_range fills these with new nodes, which the caller frees after
                // reading them.
                LilvNode* def = nullptr;
                LilvNode* min = nullptr;
                LilvNode* max = nullptr;
                lilv_port_get_range (plugin, port, &def, &min, &max);
                EXPECT_EQ (lilv_node_as_float (min), row.minimum);
                EXPECT_EQ (lilv_node_as_float (max), row.maximum);
                EXPECT_EQ (lilv_node_as_float (def), row.defaultValue);
                lilv_node_free (def);
                lilv_node_free (min);
                lilv_node_free (max);
            }

            if (row.kind == controlOut)
            {
                EXPECT_TRUE (lilv_port_has_property (plugin, port, reportsLatency));
            }
        }

        // Index 6 is the latency row in the table above, so the two must move together.
        EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), 6u);

        for (auto* node : { input, output, audio, atom, control, reportsLatency })
            lilv_node_free (node);
    }

    TEST (LV2Bundle, PublishesTheFourParametersAsAVST3HostSeesThem)
    {
        struct Row
        {
            const char* id;
            const char* name;
            float minimum, maximum, defaultValue;
        };
        // Limits and defaults are in plain units, and the comparisons below are exact.
        const Row rows[] {
            { "lookahead", "Lookahead (ms)", 5.0f, 10.0f, 10.0f },
            { "sensitivity", "Sensitivity", 1.0f, 10.0f, 5.0f },
            { "inputGain", "Input Gain (dB)", -18.0f, 0.0f, 0.0f },
            { "outputVolume", "Output Volume (dB)", -24.0f, 12.0f, 0.0f },
        };

        ASSERT_NE (pluginUnderTest(), nullptr);
        const auto writable = testWorld().objects (QUORLIN_LV2_URI, uris::patch + "writable");
        const auto readable = testWorld().objects (QUORLIN_LV2_URI, uris::patch + "readable");
        // The size counts duplicates, which the sets below would hide. Together with the search
        // for each row's URI, it leaves room for these four parameters and no other.
        EXPECT_EQ (writable.size(), std::size (rows));
        EXPECT_EQ (std::set<std::string> (writable.begin(), writable.end()),
                   std::set<std::string> (readable.begin(), readable.end()));

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.id);
            // A parameter's URI is the plug-in's own with a colon and the ID, such as
            // ":lookahead", added. Changing an ID therefore changes the URI a host knows it by.
            const auto uri = std::string (QUORLIN_LV2_URI) + ":" + row.id;
            EXPECT_NE (std::find (writable.begin(), writable.end(), uri), writable.end());
            EXPECT_TRUE (testWorld().ask (uri, uris::rdf + "type", uris::lv2 + "Parameter"));
            EXPECT_TRUE (testWorld().ask (uri, uris::rdfs + "range", uris::atom + "Float"));

            const auto labels = testWorld().objects (uri, uris::rdfs + "label");
            // Must stop the test when it fails, because front() on an empty list is undefined.
            ASSERT_EQ (labels.size(), 1u);
            EXPECT_EQ (labels.front(), row.name);
            // NAN compares unequal to every number, so as the third argument it cannot pass for an
            // expected limit or default.
            EXPECT_EQ (testWorld().floatOf (uri, uris::lv2 + "minimum", NAN), row.minimum);
            EXPECT_EQ (testWorld().floatOf (uri, uris::lv2 + "maximum", NAN), row.maximum);
            EXPECT_EQ (testWorld().floatOf (uri, uris::lv2 + "default", NAN), row.defaultValue);
        }
    }

    TEST (LV2Bundle, OffersTheEditorAsAnX11UIInTheSameBinary)
    {
        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);

        auto* uis = lilv_plugin_get_uis (plugin);
        ASSERT_EQ (lilv_uis_size (uis), 1u);
        // The UI belongs to the collection, so uis is freed at the end, after the last use of ui.
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));

        EXPECT_EQ (std::string (lilv_node_as_uri (lilv_ui_get_uri (ui))), std::string (QUORLIN_LV2_URI) + ":UI");

        auto* x11 = lilv_new_uri (testWorld().world, "http://lv2plug.in/ns/extensions/ui#X11UI");
        EXPECT_TRUE (lilv_ui_is_a (ui, x11));
        lilv_node_free (x11);

        // Both sides are file URIs, so equality means that the editor and the audio code name one
        // shared library.
        EXPECT_STREQ (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)));
        lilv_uis_free (uis);
    }
}
