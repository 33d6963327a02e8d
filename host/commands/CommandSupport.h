#pragma once

#include "Arguments.h"

#include "hosting/HostedPlugin.h"

#include <functional>

/** Prints "quorlin-host: message" on stderr and returns the exit code for a failure. */
int fail (const juce::String& message);

/** Runs the work; false with the message ("out of memory", "the system
    refused a thread or resource: ...") when a limit of the system stops it
    with what it throws. Anything else thrown goes on. */
bool catchingLimits (const std::function<void()>& work, juce::String& limit);

/** Runs a command; a limit of the system that stops it comes back as a
    message and the exit code of a failure, never as an abort. */
int runFailingOnLimits (const std::function<int()>& command);

/** The bundle given with --plugin, or the installed one. */
bool chooseBundle (Arguments& args, juce::File& bundle, juce::String& error);

/** Loads the plug-in at the given rate; on failure the instance is null and the error printed. */
QuorlinHost::HostedPlugin loadOrReport (const juce::File& bundle, double sampleRate, int blockSize);

/** The message for a path that exists but is not a plain file, which no
    command replaces, --force or not: a device, a pipe, a folder or a link to none. */
juce::String notAFileToReplace (const juce::File& file);

/** Why a picture (a plot or a screenshot, always PNG) may not take this
    name: one whose extension names another format. Empty when it may. */
juce::String whyNotAPictureName (const juce::File& file);

/** Why a command may not write the file, or nothing when it may: it names a
    device or a process's stream (/dev/stdout), it exists
    and is not a plain file (the message after what names the file, such as
    "--plot "), or it exists and may not be replaced (the hint says how it may). */
juce::String whyNotWritable (const juce::File& file, const juce::String& namedBy, bool mayReplace, const juce::String& hint);
