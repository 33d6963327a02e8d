#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Hands copies of audio blocks to a consumer on a thread of its own, in
    order, so measuring and writing a render's output overlaps with the
    plug-in's processing. Blocks are gathered into chunks of several thousand
    frames, so the two threads meet rarely; a fixed number of chunks is kept,
    allocated up front, and a producer that runs ahead waits for the consumer. */
class BlockQueue
{
public:
    /** The consumer gets each chunk with its frame count; false stops it, and push() then fails. */
    using Consumer = std::function<bool (juce::AudioBuffer<float>& block, int numFrames)>;

    /** Without a thread of its own, push() hands each block to the consumer at
        once; so it does too when the system will not start one more thread. */
    BlockQueue (int numChannels, int maxBlockSize, bool ownThread, Consumer consumer);
    ~BlockQueue();

    /** Copies numFrames from the block, starting at frame start. */
    bool push (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Waits until every block pushed has been consumed; false when the
        consumer stopped. What the consumer threw on its thread (no memory
        left, say) is thrown here, once. */
    bool finish();

private:
    void stop();
    void consumeAll();
    void commitPending();

    static constexpr int numSlots = 8, chunkFrames = 16384;
    std::vector<juce::AudioBuffer<float>> slots;
    std::vector<int> frames;
    const Consumer consumer;

    std::mutex lock;
    std::condition_variable changed;
    int head = 0, count = 0, pending = 0; // pending: frames gathered in the slot after the last committed one
    bool closed = false, failed = false;
    std::exception_ptr thrown;
    std::thread thread;
};
