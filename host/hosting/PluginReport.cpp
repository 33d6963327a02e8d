#include "PluginReport.h"

#include "PluginParameters.h"

#include <cmath>
#include <cstdlib>

namespace QuorlinHost
{
    namespace
    {
        constexpr int textLength = 64;

        juce::String yesNo (bool value)
        {
            return value ? "yes" : "no";
        }

        /** A value's text as a JSON number when it is one whole ("5",
            "-18.0"); any other text, as a plug-in may show, stays text. */
        juce::var numberOrText (const juce::String& text)
        {
            const auto trimmed = text.trim();
            const auto raw = trimmed.toStdString();
            char* end = nullptr;
            const auto value = std::strtod (raw.c_str(), &end);

            if (raw.empty() || end != raw.c_str() + raw.size() || ! std::isfinite (value))
                return text;

            return value;
        }
    }

    PluginReport makeReport (HostedPlugin& plugin, const juce::File& bundle)
    {
        PluginReport report;
        report.bundle = bundle.getFullPathName();
        const auto& description = plugin.description;
        auto& instance = *plugin.instance;

        report.name = description.name;
        report.vendor = description.manufacturerName;
        report.version = description.version;
        report.category = description.category;
        report.format = description.pluginFormatName;
        report.uniqueId = juce::String::toHexString (description.uniqueId).paddedLeft ('0', 8);
        report.inputs = description.numInputChannels;
        report.outputs = description.numOutputChannels;
        report.isInstrument = description.isInstrument;
        report.acceptsMidi = instance.acceptsMidi();
        report.producesMidi = instance.producesMidi();

        for (auto* parameter : instance.getParameters())
            report.parameters.add ({ idOf (*parameter),
                                     parameter->getName (textLength),
                                     parameter->getLabel(),
                                     parameter->getText (0.0f, textLength),
                                     parameter->getText (1.0f, textLength),
                                     parameter->getText (parameter->getDefaultValue(), textLength),
                                     parameter->getCurrentValueAsText() });

        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            instance.prepareToPlay (rate, 512);
            report.latencies.add ({ rate, reportedLatency (instance) });
            instance.releaseResources();
        }

        return report;
    }

    juce::String toText (const PluginReport& r)
    {
        juce::String text;
        text << "Bundle:     " << r.bundle << "\n"
             << "Name:       " << r.name << "\n"
             << "Vendor:     " << r.vendor << "\n"
             << "Version:    " << r.version << "\n"
             << "Format:     " << r.format << "\n"
             << "Category:   " << r.category << (r.isInstrument ? " (instrument)" : " (effect)") << "\n"
             << "Unique ID:  " << r.uniqueId << "\n"
             << "Channels:   " << r.inputs << " in, " << r.outputs << " out\n"
             << "MIDI:       in " << yesNo (r.acceptsMidi) << ", out " << yesNo (r.producesMidi) << "\n"
             << "Parameters:\n";

        for (const auto& p : r.parameters)
            text << "  " << p.id.paddedRight (' ', 13) << p.name.paddedRight (' ', 20)
                 << (p.minimum + " to " + p.maximum + p.unit).paddedRight (' ', 20)
                 << "default " << (p.defaultText + p.unit).paddedRight (' ', 10)
                 << "now " << p.currentText << p.unit << "\n";

        text << "Latency:\n";

        for (const auto& [rate, samples] : r.latencies)
            text << "  " << juce::String ((int) rate) << " Hz: " << samples << " samples ("
                 << juce::String (1000.0 * samples / rate, 2) << " ms)\n";

        return text;
    }

    juce::String toJson (const PluginReport& r)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("bundle", r.bundle);
        root->setProperty ("name", r.name);
        root->setProperty ("vendor", r.vendor);
        root->setProperty ("version", r.version);
        root->setProperty ("format", r.format);
        root->setProperty ("category", r.category);
        root->setProperty ("isInstrument", r.isInstrument);
        root->setProperty ("uniqueId", r.uniqueId);
        root->setProperty ("inputs", r.inputs);
        root->setProperty ("outputs", r.outputs);
        root->setProperty ("acceptsMidi", r.acceptsMidi);
        root->setProperty ("producesMidi", r.producesMidi);

        juce::Array<juce::var> parameters;

        for (const auto& p : r.parameters)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("id", p.id);
            entry->setProperty ("name", p.name);
            entry->setProperty ("unit", p.unit);
            entry->setProperty ("minimum", numberOrText (p.minimum));
            entry->setProperty ("maximum", numberOrText (p.maximum));
            entry->setProperty ("default", numberOrText (p.defaultText));
            entry->setProperty ("current", numberOrText (p.currentText));
            parameters.add (juce::var (entry));
        }

        root->setProperty ("parameters", parameters);

        auto* latency = new juce::DynamicObject();

        for (const auto& [rate, samples] : r.latencies)
            latency->setProperty (juce::String ((int) rate), samples);

        root->setProperty ("latencySamples", juce::var (latency));
        // The framework ends its JSON lines with CR LF; a shell tool prints LF.
        return juce::JSON::toString (juce::var (root)).replace ("\r\n", "\n");
    }
}
