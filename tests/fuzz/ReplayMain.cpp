// Runs a fuzz target once on every file of the given folders (or on the given
// files), in name order, so the inputs that once found a fault are checked
// again by every test run without a fuzzing build.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    std::vector<std::filesystem::path> inputsIn (const std::filesystem::path& path)
    {
        std::vector<std::filesystem::path> inputs;

        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::directory_iterator (path))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else
        {
            inputs.push_back (path);
        }

        std::sort (inputs.begin(), inputs.end());
        return inputs;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }

    int replayed = 0;

    for (int arg = 1; arg < argc; ++arg)
    {
        if (! std::filesystem::exists (argv[arg]))
        {
            std::fprintf (stderr, "no such file or folder: %s\n", argv[arg]);
            return 2;
        }

        for (const auto& path : inputsIn (argv[arg]))
        {
            std::ifstream file (path, std::ios::binary);
            const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

            // Named before it runs, so a crash shows which input caused it.
            std::printf ("%s (%zu bytes)\n", path.filename().c_str(), bytes.size());
            std::fflush (stdout);

            LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
            ++replayed;
        }
    }

    std::printf ("%d inputs replayed\n", replayed);
    return 0;
}
