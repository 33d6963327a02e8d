/*
 * Renders audio in a child process and hands the result back as planar floats. linkedRender writes
 * the input to a scratch folder, passes file names, format and settings on the command line, waits
 * for the exit code and reads back as many samples as it sent. The folder object must outlive both
 * the child and the reading, since its destructor deletes the files. A failing program or a short
 * output file gives empty audio.
 */
#include "LinkedReference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the six X characters in place, so the pattern itself becomes the path; on
    // failure the path stays empty and the destructor removes nothing.
    auto pattern = (std::filesystem::temp_directory_path() / "quorlin-lv2-XXXXXX").string();
    path = mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;

    if (! path.empty())
        std::filesystem::remove_all (path, ignored);
}

int runProgram (const std::vector<std::string>& arguments)
{
    // The pointers borrow the strings of the arguments, which stay alive until the child has
    // ended. The first must be a path, as posix_spawn does not search PATH.
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    pid_t pid = 0;

    if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    int status = 0;

    if (waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

namespace
{
    void writePlanar (const std::string& file, const PlanarAudio& audio)
    {
        std::ofstream out (file, std::ios::binary);

        for (const auto& channel : audio)
            out.write (reinterpret_cast<const char*> (channel.data()), (std::streamsize) (channel.size() * sizeof (float)));
    }

    PlanarAudio readPlanar (const std::string& file, size_t numChannels, size_t length)
    {
        std::ifstream in (file, std::ios::binary);
        PlanarAudio audio (numChannels, std::vector<float> (length));

        for (auto& channel : audio)
            if (! in.read (reinterpret_cast<char*> (channel.data()), (std::streamsize) (length * sizeof (float))))
                return {};

        return audio;
    }

    std::string plainNumber (double value)
    {
        std::ostringstream text;
        // 17 significant digits carry any double through text and back unchanged.
        text.precision (17);
        text << value;
        return text.str();
    }
}

PlanarAudio linkedRender (const PlanarAudio& input, double sampleRate, int blockSize, const ParameterSettings& settings)
{
    const ScratchFolder folder;
    writePlanar (folder.file ("in.f32"), input);

    std::vector<std::string> command { QUORLIN_REFERENCE_RENDER, folder.file ("in.f32"), folder.file ("out.f32"),
                                       std::to_string (input.size()), plainNumber (sampleRate),
                                       std::to_string (blockSize) };

    for (const auto& [id, value] : settings)
        command.push_back (id + "=" + plainNumber (value));

    if (runProgram (command) != 0)
        return {};

    return readPlanar (folder.file ("out.f32"), input.size(), input.front().size());
}
