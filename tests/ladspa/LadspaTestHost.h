#pragma once

#include <ladspa.h>

#include <array>
#include <string>
#include <vector>

/** A control value for one block: the port (a parameter ID) and its value. */
struct ControlSetting
{
    std::string id;
    float value;
};

/** The settings that take effect at the start of a block. */
struct BlockSettings
{
    int block;
    std::vector<ControlSetting> settings;
};

using Planar = std::vector<std::vector<float>>;

/** The LADSPA module opened as a host opens it (dlopen, ladspa_descriptor). */
class LadspaTestModule
{
public:
    explicit LadspaTestModule (const char* path);
    ~LadspaTestModule();

    LadspaTestModule (const LadspaTestModule&) = delete;
    LadspaTestModule& operator= (const LadspaTestModule&) = delete;

    LADSPA_Descriptor_Function entry = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    std::string error;

private:
    void* library = nullptr;
};

/** The value a host starts a control input at, from its hints alone, as the
    LADSPA header defines them: the bounds scaled by the rate where the hints
    say so, LOW, MIDDLE and HIGH on a logarithmic scale where they say so.
    NAN when the hints give no default. */
float ladspaHintedDefault (const LADSPA_PortRangeHint& hint, float sampleRate);

/** One instance with every port connected to buffers of its own, run block
    by block as a host does. */
class LadspaTestInstance
{
public:
    LadspaTestInstance (const LADSPA_Descriptor& descriptor, unsigned long sampleRate, size_t maxBlock);
    ~LadspaTestInstance();

    LadspaTestInstance (const LadspaTestInstance&) = delete;
    LadspaTestInstance& operator= (const LadspaTestInstance&) = delete;

    bool isValid() const noexcept { return handle != nullptr; }

    /** The port of this name; -1 when there is none. */
    long port (const std::string& name) const;
    void set (const std::string& id, float value);
    float latency() const noexcept { return latencyValue; }

    /** Connects each input and its output to the same buffer, as a host that
        processes in place does. */
    void connectInPlace (float* left, float* right);

    /** Connects one port as it stands, to anything, as a careless host may. */
    void connectPort (unsigned long port, float* data);

    void activate();
    void run (size_t numFrames);

    /** Renders the input in blocks of the given size (a shorter last one),
        applying each BlockSettings before its block. */
    Planar render (const Planar& input, size_t blockSize, const std::vector<BlockSettings>& changes = {});

    std::array<std::vector<float>, 2> in, out;
    std::vector<float> controls;

private:
    const LADSPA_Descriptor& descriptor;
    LADSPA_Handle handle = nullptr;
    float latencyValue = -1.0f;
};
