#include "SettingsFile.h"

#include "RegularFile.h"
#include "SafeXml.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    const juce::String fileTag { "PROPERTIES" };
    const juce::String valueTag { "VALUE" };
    const juce::String nameAttribute { "name" };
    const juce::String valueAttribute { "val" };

    // A change is written a little later, so a burst of changes is one write.
    constexpr int millisecondsBeforeSaving = 3000;

    // Refused files kept beside the settings: enough to keep what several
    // bad starts left, few enough that a file damaged at every start cannot
    // fill the folder. Once all are taken, the one set aside longest ago goes.
    constexpr int maxDamagedCopies = 10;

    juce::File damagedName (const juce::File& file, int number)
    {
        return file.getSiblingFile (file.getFileName() + ".damaged" + (number > 1 ? "." + juce::String (number) : juce::String()));
    }

    /** Renames without replacing anything there: false when the name is taken. */
    bool renameIfFree (const juce::File& from, const juce::File& to, bool& taken)
    {
        const auto* source = from.getFullPathName().toRawUTF8();
        const auto* dest = to.getFullPathName().toRawUTF8();

        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, dest, RENAME_NOREPLACE) == 0)
            return true;

        taken = errno == EEXIST;

        // A file system that cannot rename without replacing: look first.
        if (errno == EINVAL || errno == ENOSYS)
        {
            struct stat there
            {
            };
            taken = ::lstat (dest, &there) == 0;
            return ! taken && std::rename (source, dest) == 0;
        }

        return false;
    }

    /** Moves the refused file to the first free numbered name beside it,
        making room by removing the copy set aside longest ago once all are taken. */
    juce::File keepDamaged (const juce::File& file)
    {
        for (int round = 0; round < 2; ++round)
        {
            for (int number = 1; number <= maxDamagedCopies; ++number)
            {
                auto taken = false;
                const auto name = damagedName (file, number);

                if (renameIfFree (file, name, taken))
                    return name;

                if (! taken)
                    return {};
            }

            // A rename sets the change time, so the oldest change is the copy set aside first.
            juce::File oldest;
            struct timespec oldestTime
            {
            };

            for (int number = 1; number <= maxDamagedCopies; ++number)
            {
                struct stat there
                {
                };
                const auto name = damagedName (file, number);

                if (::lstat (name.getFullPathName().toRawUTF8(), &there) == 0
                    && (oldest == juce::File() || there.st_ctim.tv_sec < oldestTime.tv_sec
                        || (there.st_ctim.tv_sec == oldestTime.tv_sec && there.st_ctim.tv_nsec < oldestTime.tv_nsec)))
                {
                    oldest = name;
                    oldestTime = there.st_ctim;
                }
            }

            if (oldest == juce::File() || ::unlink (oldest.getFullPathName().toRawUTF8()) != 0)
                return {};
        }

        return {};
    }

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
        damagedFile = keepDamaged (file);
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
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
