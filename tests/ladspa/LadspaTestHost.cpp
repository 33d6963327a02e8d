/*
 * Opens a LADSPA module with dlopen, takes its first descriptor and drives one instance through
 * the function pointers found there. The module object must outlive its instances, because an
 * instance keeps a reference to the descriptor and calls through it until its own destructor ends.
 * Audio and control values pass through vectors whose addresses the constructor hands to the
 * module, so a caller writes there, calls run and reads the result. Activation is left to the
 * caller and comes before the first run or render.
 */
#include "LadspaTestHost.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>

LadspaTestModule::LadspaTestModule (const char* path)
{
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the opening
    // instead of a later call.
    library = dlopen (path, RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        error = dlerror();
        return;
    }

    entry = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor"));

    if (entry == nullptr)
    {
        error = "no ladspa_descriptor";
        return;
    }

    // A null result for index 0 leaves the error text empty, unlike the two failures above.
    descriptor = entry (0);
}

LadspaTestModule::~LadspaTestModule()
{
    if (library != nullptr)
        dlclose (library);
}

float ladspaHintedDefault (const LADSPA_PortRangeHint& hint, float sampleRate)
{
    const auto h = hint.HintDescriptor;
    // With the sample-rate hint the bounds are multiples of the rate: an upper bound of 0.5 at
    // 48000 becomes 24000.
    const auto scale = LADSPA_IS_HINT_SAMPLE_RATE (h) ? sampleRate : 1.0f;
    const auto lower = hint.LowerBound * scale, upper = hint.UpperBound * scale;

    // Between the bounds, on a logarithmic scale where the hints ask for one.
    const auto between = [&] (float weightOfLower) {
        // A logarithm needs positive bounds, so a range that touches zero falls through to the
        // linear mix.
        if (LADSPA_IS_HINT_LOGARITHMIC (h) && lower > 0.0f && upper > 0.0f)
            return std::exp (std::log (lower) * weightOfLower + std::log (upper) * (1.0f - weightOfLower));

        return lower * weightOfLower + upper * (1.0f - weightOfLower);
    };

    switch (h & LADSPA_HINT_DEFAULT_MASK)
    {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lower;
        // The weight belongs to the lower bound, so LOW takes 0.75. Bounds of 5 and 10 give 6.25
        // linearly; 20 and 20000 give about 112 logarithmically.
        case LADSPA_HINT_DEFAULT_LOW: return between (0.75f);
        case LADSPA_HINT_DEFAULT_MIDDLE: return between (0.5f);
        case LADSPA_HINT_DEFAULT_HIGH: return between (0.25f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return upper;
        case LADSPA_HINT_DEFAULT_0: return 0.0f;
        case LADSPA_HINT_DEFAULT_1: return 1.0f;
        case LADSPA_HINT_DEFAULT_100: return 100.0f;
        case LADSPA_HINT_DEFAULT_440: return 440.0f;
        default: return NAN;
    }
}

LadspaTestInstance::LadspaTestInstance (const LADSPA_Descriptor& d, unsigned long sampleRate, size_t maxBlock)
    : controls (d.PortCount, 0.0f), descriptor (d)
{
    // The buffers get their full size before their addresses are taken below. Resizing one later
    // could leave the module with a dangling pointer.
    for (auto* buffers : { &in, &out })
        for (auto& channel : *buffers)
            channel.assign (maxBlock, 0.0f);

    handle = descriptor.instantiate (&descriptor, sampleRate);

    if (handle == nullptr)
        return;

    int audioIn = 0, audioOut = 0;

    for (unsigned long p = 0; p < descriptor.PortCount; ++p)
    {
        const auto kind = descriptor.PortDescriptors[p];
        const auto& hint = descriptor.PortRangeHints[p];
        LADSPA_Data* data = nullptr;

        // Audio ports take buffers in order of appearance: the first input gets in[0], the second
        // in[1], and outputs likewise. Control inputs use their port number as the index instead,
        // so the slots of other ports stay unused.
        if (LADSPA_IS_PORT_AUDIO (kind))
            data = LADSPA_IS_PORT_INPUT (kind) ? in[(size_t) audioIn++].data() : out[(size_t) audioOut++].data();
        else if (LADSPA_IS_PORT_OUTPUT (kind))
            data = &latencyValue;
        else
            data = &controls[p];

        // A host starts a control at the default its hints give.
        if (LADSPA_IS_PORT_CONTROL (kind) && LADSPA_IS_PORT_INPUT (kind))
            controls[p] = ladspaHintedDefault (hint, (float) sampleRate);

        descriptor.connect_port (handle, p, data);
    }
}

LadspaTestInstance::~LadspaTestInstance()
{
    if (handle == nullptr)
        return;

    if (descriptor.deactivate != nullptr)
        descriptor.deactivate (handle);

    descriptor.cleanup (handle);
}

long LadspaTestInstance::port (const std::string& name) const
{
    for (unsigned long p = 0; p < descriptor.PortCount; ++p)
        if (name == descriptor.PortNames[p])
            return (long) p;

    return -1;
}

// The module reads the value through its connected pointer, so no call is needed. An unknown name
// changes nothing.
void LadspaTestInstance::set (const std::string& id, float value)
{
    if (const auto p = port (id); p >= 0)
        controls[(size_t) p] = value;
}

// From here on the module no longer uses in and out, so render would not carry audio through it.
// The caller's buffers must live through each later run.
void LadspaTestInstance::connectInPlace (float* left, float* right)
{
    descriptor.connect_port (handle, (unsigned long) port ("inLeft"), left);
    descriptor.connect_port (handle, (unsigned long) port ("outLeft"), left);
    descriptor.connect_port (handle, (unsigned long) port ("inRight"), right);
    descriptor.connect_port (handle, (unsigned long) port ("outRight"), right);
}

void LadspaTestInstance::connectPort (unsigned long p, float* data)
{
    descriptor.connect_port (handle, p, data);
}

void LadspaTestInstance::activate()
{
    descriptor.activate (handle);
}

void LadspaTestInstance::run (size_t numFrames)
{
    descriptor.run (handle, numFrames);
}

// The block size must be above zero and no larger than the maxBlock given to the constructor.
// Block numbers restart at 0 with each call, while the instance keeps its state.
Planar LadspaTestInstance::render (const Planar& input, size_t blockSize, const std::vector<BlockSettings>& changes)
{
    const auto length = input.front().size();
    Planar output (2, std::vector<float> (length));
    int block = 0;

    for (size_t pos = 0; pos < length; pos += blockSize, ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                for (const auto& setting : change.settings)
                    set (setting.id, setting.value);

        // For 10000 frames in blocks of 4096 the counts are 4096, 4096 and 1808.
        const auto count = std::min (blockSize, length - pos);

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy_n (input[ch].begin() + (long) pos, count, in[ch].begin());

        run (count);

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy_n (out[ch].begin(), count, output[ch].begin() + (long) pos);
    }

    return output;
}
