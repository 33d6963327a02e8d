#pragma once

#include "Arguments.h"

/** The defaults file: $XDG_CONFIG_HOME/quorlin/host.conf, or
    ~/.config/quorlin/host.conf without it. One option a line as on the
    command line (--target-lufs podcast, the value after the first space);
    lines before any [command] heading are for every command, those under
    [render] (or another command's name) for that one; # starts a comment. */
juce::File configFile();

/** Puts the file's options for the command before those of the command
    line, which so win over them; false with the message when the file
    cannot be read or a line is not an option. No file is no defaults. */
bool addConfigDefaults (Arguments& args, const juce::String& command, juce::String& error);
