/*
 * Plays audio through a chain with the help of a script and measures how closely the recording
 * matches an offline render. playThroughChain trades WAV files with the script in a temporary
 * folder and keeps the script's log as messages. compareAligned then estimates the lag from the
 * first sound of each signal, refines it by correlation and leaves the measuring to compareAt. A
 * lag means that render frame i is held against recording frame i + lag.
 */
#include "ChainRecording.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace
{
    bool writeWav (const juce::File& file, const Planar& audio)
    {
        juce::AudioBuffer<float> buffer (2, (int) audio[0].size());

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, audio[(size_t) ch].data(), buffer.getNumSamples());

        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat format;
        // JUCE stores 32-bit WAV samples as floats, so the input is not rounded to integers on its
        // way.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream only once it has been created; releasing it earlier would
        // leak it when createWriterFor fails. The writer's destructor completes the file before
        // the caller goes on.
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    Planar readWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        // The reader takes over the stream; the true argument has it deleted as well if no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->numChannels != 2)
            return {};

        juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        Planar audio (2);

        for (int ch = 0; ch < 2; ++ch)
            audio[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());

        return audio;
    }

}

bool runProgram (const std::vector<std::string>& arguments, const juce::File& log)
{
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    // Standard error is copied from descriptor 1 after that points to the log. In the other order
    // it would still go to the parent's output.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);

    int status = 0;
    // The short circuit keeps waitpid from running without a child. Death by a signal counts as
    // failure, like a non-zero exit code.
    return spawned && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

namespace
{
    size_t firstSound (const Planar& audio)
    {
        // The threshold of 1.0e-4 is -80 dB relative to full scale, so fainter noise does not
        // count as sound. A signal that never passes it yields 0.
        for (size_t i = 0; i < audio[0].size(); ++i)
            if (std::abs (audio[0][i]) > 1.0e-4f || std::abs (audio[1][i]) > 1.0e-4f)
                return i;

        return 0;
    }
}

ChainRecording playThroughChain (const juce::File& chain, const std::string& capture, const std::string& playback,
                                 const Planar& input, const std::vector<std::string>& during)
{
    ChainRecording result;
    // mkdtemp: parallel test processes each get a folder of their own.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("quorlin-chain-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
    {
        result.messages = "no temporary folder";
        return result;
    }

    const juce::File folder (pattern);

    const auto in = folder.getChildFile ("in.wav");
    const auto out = folder.getChildFile ("out.wav");
    const auto log = folder.getChildFile ("chain.log");

    if (writeWav (in, input))
    {
        std::vector<std::string> command { "/bin/bash",
                                           QUORLIN_PLAY_THROUGH_CHAIN,
                                           chain.getFullPathName().toStdString(),
                                           capture,
                                           playback,
                                           in.getFullPathName().toStdString(),
                                           out.getFullPathName().toStdString() };
        command.insert (command.end(), during.begin(), during.end());

        result.ok = runProgram (command, log);
        // The log is read whether or not the script succeeded, and before the folder is deleted.
        result.messages = log.loadFileAsString().toStdString();

        if (result.ok)
            result.audio = readWav (out);

        // An exit code of 0 is not enough: a recording that could not be read as stereo also
        // clears the flag.
        result.ok = result.ok && ! result.audio.empty();
    }

    folder.deleteRecursively();
    return result;
}

Comparison compareAt (const Planar& recording, const Planar& render, long lag, double tolerance, size_t frames)
{
    Comparison c;
    c.lag = lag;
    frames = std::min (frames, render[0].size());

    // When the window does not fit inside the recording, the result keeps zero frames and a
    // maxError of 1.0, so it does not look like a match.
    if (lag < 0 || (size_t) lag + frames > recording[0].size())
        return c;

    double errorEnergy = 0.0, renderEnergy = 0.0;
    c.maxError = 0.0;
    c.frames = frames;

    for (size_t i = 0; i < c.frames; ++i)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto expected = (double) render[ch][i];
            const auto error = std::abs ((double) recording[ch][i + (size_t) lag] - expected);
            errorEnergy += error * error;
            renderEnergy += expected * expected;
            c.maxError = std::max (c.maxError, error);

            // Frames are the outer loop, so the first hit on either channel is the earliest frame;
            // an error equal to the tolerance passes.
            if (error > tolerance && c.firstDifference < 0)
                c.firstDifference = (long) i;
        }
    }

    // This is an energy ratio, hence the factor 10: errors at a thousandth of the render's
    // amplitude give 1.0e-6, or -60 dB. Identical signals skip the logarithm of zero.
    c.residualDb = errorEnergy > 0.0 ? 10.0 * std::log10 (errorEnergy / renderEnergy) : -std::numeric_limits<double>::infinity();
    return c;
}

Comparison compareAligned (const Planar& recording, const Planar& render, double tolerance, size_t frames)
{
    const auto renderStart = firstSound (render);
    // With first sounds at frame 5000 of the recording and 200 of the render, the guess is 4800.
    // The threshold can be crossed a little early or late, so the search below tries 2048 frames
    // to either side.
    const auto guess = (long) firstSound (recording) - (long) renderStart;
    const auto span = std::min<size_t> (16384, render[0].size() - renderStart);

    long bestLag = guess;
    double best = -1.0;

    for (long lag = guess - 2048; lag <= guess + 2048; ++lag)
    {
        // Lags that would read outside the recording are skipped. If none fits, the guess stands
        // and compareAt checks its range again.
        if (lag < 0 || (size_t) lag + renderStart + span > recording[0].size())
            continue;

        double sum = 0.0;

        for (size_t i = renderStart; i < renderStart + span; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                sum += (double) render[ch][i] * (double) recording[ch][i + (size_t) lag];

        // The strict comparison keeps the smallest lag among equal sums.
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return compareAt (recording, render, bestLag, tolerance, frames);
}

std::string Comparison::describe() const
{
    std::ostringstream text;
    text << frames << " frames compared at a lag of " << lag << " frames: largest difference " << maxError
         << ", residual " << residualDb << " dB against the render";

    if (firstDifference >= 0)
        text << ", first difference at frame " << firstDifference;

    text << " (" << leadIn << " frames of silence before the render)";

    return text.str();
}
