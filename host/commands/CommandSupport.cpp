#include "CommandSupport.h"

#include "audiofiles/FileIdentity.h"
#include "audiofiles/PartFile.h"
#include "text/MessageText.h"

#include <climits>
#include <cstdlib>
#include <iostream>
#include <new>
#include <system_error>

int fail (const juce::String& message)
{
    // Names and values in it are the user's: none reaches the terminal as a control character.
    std::cerr << "quorlin-host: " << QuorlinHost::printable (message) << std::endl;
    return 1;
}

bool catchingLimits (const std::function<void()>& work, juce::String& limit)
{
    try
    {
        work();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        limit = "out of memory";
    }
    catch (const std::system_error& e)
    {
        limit = "the system refused a thread or resource: " + juce::String (e.code().message());
    }

    return false;
}

int runFailingOnLimits (const std::function<int()>& command)
{
    auto code = 1;
    juce::String limit;
    return catchingLimits ([&] { code = command(); }, limit) ? code : fail (limit);
}

bool chooseBundle (Arguments& args, juce::File& bundle, juce::String& error)
{
    juce::String path;

    if (! args.takeOption ("--plugin", path, error))
        return false;

    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    bundle = path.isEmpty() ? QuorlinHost::defaultBundle()
                            : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return true;
}

QuorlinHost::HostedPlugin loadOrReport (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = QuorlinHost::loadPlugin (bundle, sampleRate, blockSize, error);

    if (plugin.instance == nullptr)
        fail (error);

    return plugin;
}

juce::String notAFileToReplace (const juce::File& file)
{
    return file.getFullPathName() + " exists and is not a regular file; only a file is ever replaced";
}

namespace
{
    bool isAmongDevices (const juce::String& path)
    {
        // The slash keeps the match to whole folder names: "/dev/stdout" matches, "/devices/a.wav"
        // does not.
        for (const auto* root : { "/dev", "/proc" })
            if (path == root || path.startsWith (juce::String (root) + "/"))
                return true;

        return false;
    }

    /** Whether the path, or a link it leads through, names a device or a
        process's stream (/dev/stdout, /proc/self/fd/1): such a name may lead
        to a regular file for now, but is not a place a file can be put. */
    bool namesADeviceOrStream (const juce::File& file)
    {
        char resolved[PATH_MAX] {};

        // The folder is resolved rather than the file, which need not exist yet; this catches a
        // folder that is itself a link into /dev.
        if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), resolved) != nullptr && isAmongDevices (resolved))
            return true;

        auto at = file;

        // Links are followed one at a time, since the final target would hide the device: out.png
        // may lead to /dev/stdout and from there to a regular file. The bound ends a chain of
        // links that loops.
        for (int links = 0; links < 40; ++links)
        {
            if (isAmongDevices (at.getFullPathName()))
                return true;

            if (! at.isSymbolicLink())
                return false;

            at = at.getLinkedTarget();
        }

        return false;
    }
}

juce::String whyNotAPictureName (const juce::File& file)
{
    // A name without an extension is accepted as it stands, and the comparison ignores case, so
    // "plot.PNG" passes.
    if (file.getFileExtension().isEmpty() || file.hasFileExtension ("png"))
        return {};

    return "pictures are written as PNG, so the name must end in .png, not " + file.getFileExtension();
}

juce::String whyNotWritable (const juce::File& file, const juce::String& namedBy, bool mayReplace, const juce::String& hint)
{
    // Said before whether it exists: no --force makes a device a place to write.
    if (namesADeviceOrStream (file))
        return namedBy + file.getFullPathName()
               + " names a device or stream, not a file: the host writes its files whole beside their place and moves them"
                 " there, so it must be the path of a regular file";

    if (QuorlinHost::existsAsNonFile (file))
        return namedBy + notAFileToReplace (file);

    // Found now, not once the file is written and moved into place.
    if (const auto why = QuorlinHost::whyNameIsTooLong (file); why.isNotEmpty())
        return namedBy + "cannot write " + file.getFullPathName() + ": " + why;

    if (file.exists() && ! mayReplace)
        return file.getFullPathName() + " exists (" + hint + ")";

    return {};
}
