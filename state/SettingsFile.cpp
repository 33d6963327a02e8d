#include "SettingsFile.h"

#include "RegularFile.h"
#include "SafeXml.h"

#include <cstdio>

namespace
{
    const juce::String fileTag { "PROPERTIES" };
    const juce::String valueTag { "VALUE" };
    const juce::String nameAttribute { "name" };
    const juce::String valueAttribute { "val" };

    // A change is written a little later, so a burst of changes is one write.
    constexpr int millisecondsBeforeSaving = 3000;

    // Whether the framework's parser may take the value for a document, as it
    // does whenever a setting is asked for as XML. It looks for markup only
    // after any white space; a path, a number or base64 text never is one.
    bool mayBeMarkup (const juce::String& value)
    {
        const auto first = value[0];
        const auto startsPlainly = first > ' ' && first < 0x7f && first != '<';
        return value.containsChar ('<') && ! startsPlainly;
    }
}

SettingsFile::SettingsFile (const juce::File& fileToUse)
    : file (fileToUse)
{
    if (! load() && (file.exists() || file.isSymbolicLink()))
        std::rename (file.getFullPathName().toRawUTF8(), getDamagedFile().getFullPathName().toRawUTF8());
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

juce::File SettingsFile::getDamagedFile() const
{
    return file.getSiblingFile (file.getFileName() + ".damaged");
}

bool SettingsFile::load()
{
    const juce::ScopedLock heldLock (getLock());
    juce::MemoryBlock data;

    if (RegularFile::read (file, SafeXml::maxTextBytes, data).isNotEmpty())
        return false;

    const auto root = SafeXml::parse (static_cast<const char*> (data.getData()), data.getSize());

    if (root == nullptr || root->getTagName() != fileTag)
        return false;

    for (auto* e : root->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        const auto* const child = e->getFirstChildElement();
        const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : e->getStringAttribute (valueAttribute);

        if (mayBeMarkup (value) && ! SafeXml::isAcceptable (value.toRawUTF8(), value.getNumBytesAsUTF8()))
            continue;

        getAllProperties().set (name, value);
    }

    return true;
}

bool SettingsFile::save()
{
    stopTimer();

    if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement doc (fileTag);
    const juce::ScopedLock heldLock (getLock());
    const auto& all = getAllProperties();

    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, all.getAllKeys()[i]);

        const auto& value = all.getAllValues()[i];
        auto document = mayBeMarkup (value) ? SafeXml::parse (value) : nullptr;

        if (document != nullptr)
            e->addChildElement (document.release());
        else
            e->setAttribute (valueAttribute, value);
    }

    juce::MemoryOutputStream text;
    doc.writeTo (text);

    if (! RegularFile::writeReplacing (file, text.getMemoryBlock()))
        return false;

    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    return ! needsWriting || save();
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;
    startTimer (millisecondsBeforeSaving);
}

void SettingsFile::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}
