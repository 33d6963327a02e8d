#include "Conversation.h"

#include "HostTestSupport.h"
#include "SpokenClips.h"
#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double runOnGapSeconds = 0.04, spanMarginSeconds = Conversation::spanMarginSeconds;

    // Clauses for the synthetic voices; prompts for the recorded one.
    const char* const clauses[] {
        "welcome back to the show",
        "today we talk about gardens",
        "in the middle of the city",
        "I started with three plants",
        "on a tiny balcony",
        "that sounds like a lot",
        "of work for one summer",
        "not really, the hardest part",
        "is remembering to water",
        "what about the neighbours",
        "did anybody complain",
        "only the pigeons",
        "they thought it was lunch",
        "so how much did it weigh",
        "almost four kilograms",
        "which surprised everyone",
        "would you recommend it",
        "pick something easy",
        "and just begin",
        "tell us about the mistakes",
    };

    const char* const prompts[] {
        "one-moment-please",
        "vm-pls-try-again",
        "number-not-answering",
        "all-circuits-busy-now",
        "dir-welcome",
        "vm-tooshort",
        "if-correct-press",
        "to-call-this-number",
        "call-forwarding",
        "queue-thankyou",
        "vm-undeleted",
        "conf-extended",
        "vm-theperson",
        "vm-nomore",
        "conf-now-muted",
        "vm-marked-urgent",
        "vm-from-extension",
        "num-was-successfully",
        "conf-locked",
        "vm-duration",
    };

    // For a held-out set: other prompts, and clauses in other languages.
    const char* const heldOutPrompts[] {
        "demo-congrats",
        "please-try-call-later",
        "something-terribly-wrong",
        "sorry-youre-having-problems",
        "conf-onlyperson",
        "queue-periodic-announce",
        "privacy-prompt",
        "conf-waitforleader",
        "priv-recordintro",
        "check-number-dial-again",
        "cannot-complete-as-dialed",
        "pls-hold-while-try",
        "info-about-last-call",
        "conf-userswilljoin",
        "queue-youarenext",
        "from-unknown-caller",
        "simul-call-limit-reached",
        "to-listen-to-it",
        "call-fwd-on-busy",
        "conf-placeintoconf",
    };

    const char* const germanClauses[] {
        "heute sprechen wir über das Wetter",
        "am Morgen war es noch kalt",
        "dann kam die Sonne heraus",
        "wir sind an den See gefahren",
        "das Wasser war ganz klar",
        "die Kinder haben gespielt",
        "und wir haben gegessen",
        "am Abend wurde es windig",
        "wir sind früh nach Hause gegangen",
        "es war ein schöner Tag",
    };

    const char* const frenchClauses[] {
        "bonjour et bienvenue a tous",
        "nous parlons de la cuisine",
        "ma grand-mere faisait du pain",
        "tous les dimanches matin",
        "la maison sentait tres bon",
        "je n'ai jamais su le faire",
        "mais j'essaie encore",
        "il faut de la patience",
        "et un bon four",
        "merci de nous avoir ecoutes",
    };

    const char* const spanishClauses[] {
        "buenas tardes a todos",
        "hoy hablamos de musica",
        "empece a tocar de nino",
        "mi padre tenia una guitarra",
        "la tocaba por las noches",
        "aprendi escuchando",
        "sin leer ninguna nota",
        "ahora enseno a mis hijos",
        "ellos prefieren el piano",
        "y eso esta muy bien",
    };

    const char* const englishClauses[] {
        "the train was late again this morning",
        "so I walked along the river",
        "there were boats everywhere",
        "a man was painting the bridge",
        "he said it takes a whole year",
        "and then he starts again",
        "that must be boring",
        "he told me he loves it",
        "every day looks different",
        "from up there",
    };

    /** The held-out clauses for a synthetic voice: in its own language. */
    const char* heldOutClause (const juce::String& voice, int index)
    {
        const auto pick = [index] (const auto& list) { return list[index % (int) std::size (list)]; };

        if (voice.startsWith ("de"))
            return pick (germanClauses);

        if (voice.startsWith ("fr"))
            return pick (frenchClauses);

        if (voice.startsWith ("es"))
            return pick (spanishClauses);

        return pick (englishClauses);
    }

    const char* const shortSayings[] { "yes", "right", "oh", "no", "sure", "okay" };
    const char* const shortPrompts[] { "digits/oh", "vm-no", "digits/8", "digits/2", "is", "your" };

    /** A clip at 48 kHz, its leading and trailing quiet cut: a clause, or a short word. */
    juce::AudioBuffer<float> clip (const juce::File& folder, const Voice& voice, int index, bool shortWord, bool heldOut)
    {
        const auto name = juce::String (voice.recorded ? "rec" : voice.name).replaceCharacters ("+-/", "___") + "-"
                          + juce::String (voice.pitch) + (shortWord ? "-s" : "-c") + (heldOut ? "h" : "") + juce::String (index);
        const auto pick = [index] (const auto& list) { return list[index % (int) std::size (list)]; };
        const auto text = voice.recorded ? (shortWord ? pick (shortPrompts) : (heldOut ? pick (heldOutPrompts) : pick (prompts)))
                                         : (shortWord ? pick (shortSayings) : (heldOut ? heldOutClause (voice.name, index) : pick (clauses)));
        return spokenClip (folder, name, { voice.recorded, voice.recorded ? "" : voice.name, voice.pitch, text, shortWord ? 230 : 170, shortWord ? 1.5 : 1.0 });
    }

    double rmsOf (const std::vector<const juce::AudioBuffer<float>*>& parts)
    {
        auto squares = 0.0;
        auto count = 0;

        for (const auto* part : parts)
        {
            for (int i = 0; i < part->getNumSamples(); ++i)
                squares += (double) part->getSample (0, i) * part->getSample (0, i);

            count += part->getNumSamples();
        }

        return std::sqrt (squares / juce::jmax (1, count));
    }

    /** Scales a signal whose squares sum to squares to an RMS of 1. */
    void scaleToUnitRms (std::vector<float>& signal, double squares)
    {
        const auto scale = (float) (1.0 / std::sqrt (squares / (double) juce::jmax ((size_t) 1, signal.size())));

        for (auto& sample : signal)
            sample *= scale;
    }

    /** Music of RMS 1: chords held two seconds each over a kick and a hi-hat at 120 beats a minute. */
    std::vector<float> music (size_t numSamples, int seed)
    {
        const double chords[][3] { { 220.0, 277.2, 329.6 }, { 196.0, 246.9, 293.7 }, { 174.6, 220.0, 261.6 }, { 196.0, 246.9, 329.6 } };
        juce::Random random (seed);
        std::vector<float> out (numSamples);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            const auto& chord = chords[(int) (t / 2.0) % 4];
            auto value = 0.0;

            for (const auto f : chord)
                value += 0.3 * std::sin (twoPi * f * t) + 0.1 * std::sin (twoPi * 2.0 * f * t) + 0.05 * std::sin (twoPi * 3.0 * f * t);

            const auto beat = std::fmod (t, 0.5);
            value += 0.9 * std::exp (-beat / 0.06) * std::sin (twoPi * 55.0 * beat * (1.0 + std::exp (-beat / 0.02)));
            const auto offBeat = std::fmod (t + 0.25, 0.5);
            value += 0.25 * std::exp (-offBeat / 0.015) * (random.nextDouble() * 2.0 - 1.0);
            out[i] = (float) value;
            squares += value * value;
        }

        scaleToUnitRms (out, squares);

        return out;
    }

    /** Other music of RMS 1: a plucked melody of eighth notes at 100 beats a minute over a plucked bass. */
    std::vector<float> pluckedMusic (size_t numSamples)
    {
        const double melody[] { 392.0, 440.0, 493.9, 587.3, 523.3, 493.9, 440.0, 392.0, 329.6, 392.0, 440.0, 392.0 };
        const double bass[] { 98.0, 110.0, 130.8, 98.0 };
        std::vector<float> out (numSamples);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        const auto note = 0.3, bar = 2.4;
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            const auto f = melody[(int) (t / note) % (int) std::size (melody)], low = bass[(int) (t / bar) % (int) std::size (bass)];
            const auto sinceNote = std::fmod (t, note), sinceBass = std::fmod (t, bar / 4.0);
            auto value = 0.0;

            for (int h = 1; h <= 5; ++h)
                value += std::exp (-sinceNote * (2.0 + h * 1.5)) * std::sin (twoPi * f * h * t) / h;

            value += 0.8 * std::exp (-sinceBass * 1.5) * (std::sin (twoPi * low * t) + 0.3 * std::sin (twoPi * 2.0 * low * t));
            out[i] = (float) value;
            squares += value * value;
        }

        scaleToUnitRms (out, squares);
        return out;
    }

    /** A fan of RMS 1: noise low-passed at about 800 Hz with the hum of its motor. */
    std::vector<float> fan (size_t numSamples, int seed)
    {
        juce::Random random (seed);
        std::vector<float> out (numSamples);
        const auto coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 800.0 / rate);
        auto low = 0.0, squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            low += coefficient * ((random.nextDouble() * 2.0 - 1.0) - low);
            const auto value = low + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 120.0 * (double) i / rate);
            out[i] = (float) value;
            squares += value * value;
        }

        scaleToUnitRms (out, squares);

        return out;
    }

    size_t samplesIn (double seconds) { return (size_t) std::lround (seconds * rate); }
}

Conversation makeConversation (const juce::File& folder, const std::vector<Voice>& voices, const Rhythm& rhythm, const Scene& scene,
                               int seed)
{
    Conversation conversation;
    juce::Random random (seed);
    std::vector<float> speech (samplesIn (0.8), 0.0f);
    std::vector<std::pair<size_t, size_t>> musicSpans, fanSpans;
    const auto seconds = [] (size_t at) { return (double) at / rate; };
    const auto drawn = [&random] (juce::Range<double> range) { return range.getStart() + random.nextDouble() * range.getLength(); };
    std::vector<int> nextClause (voices.size(), 0), nextShort (voices.size(), 0);
    conversation.pauses.push_back ({ spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });

    const auto addGap = [&] (double length) {
        const auto start = speech.size();
        speech.resize (start + samplesIn (length), 0.0f);

        if (length >= 0.4)
            conversation.pauses.push_back ({ seconds (start) + spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });
    };

    const auto addSpan = [&] (std::vector<std::pair<size_t, size_t>>& spans, std::vector<juce::Range<double>>& alone, double length) {
        if (length <= 0.0)
            return;

        const auto start = speech.size();
        speech.resize (start + samplesIn (length), 0.0f);
        spans.push_back ({ start, speech.size() });
        alone.push_back ({ seconds (start) + 0.3, seconds (speech.size()) - 0.3 });
        addGap (1.0);
    };

    const auto say = [&] (int talker, const std::vector<juce::AudioBuffer<float>>& words, double wordGap, std::vector<Conversation::Span>& said) {
        std::vector<const juce::AudioBuffer<float>*> parts;

        for (const auto& word : words)
            parts.push_back (&word);

        const auto gain = (float) (std::pow (10.0, voices[(size_t) talker].levelDbfs / 20.0) / juce::jmax (1.0e-9, rmsOf (parts)));
        const auto start = speech.size();

        for (size_t w = 0; w < words.size(); ++w)
        {
            if (w > 0)
            {
                // Every other gap between words is a hesitation of the rhythm's length.
                const auto gap = wordGap > 0.0 && w % 2 == 1 ? wordGap : runOnGapSeconds;
                const auto gapStart = speech.size();
                speech.resize (gapStart + samplesIn (gap), 0.0f);

                if (gap >= 0.15)
                    conversation.wordGaps.push_back ({ seconds (gapStart) + spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });
            }

            const auto at = speech.size();
            speech.resize (at + (size_t) words[w].getNumSamples(), 0.0f);

            for (int i = 0; i < words[w].getNumSamples(); ++i)
                speech[at + (size_t) i] = gain * words[w].getSample (0, i);
        }

        said.push_back ({ talker, seconds (start), seconds (speech.size()) });
    };

    addSpan (musicSpans, conversation.musicAlone, scene.musicIntroSeconds);
    auto phrasesSaid = 0;

    for (int turn = 0; turn < rhythm.turns; ++turn)
    {
        const auto talker = turn % (int) voices.size();
        const auto& voice = voices[(size_t) talker];

        if (scene.fanSeconds > 0.0 && turn == rhythm.turns / 2)
            addSpan (fanSpans, conversation.fanAlone, scene.fanSeconds);

        for (int p = 0; p < rhythm.phrasesPerTurn; ++p)
        {
            std::vector<juce::AudioBuffer<float>> words;

            for (int w = 0; w < rhythm.wordsPerPhrase; ++w)
                words.push_back (clip (folder, voice, nextClause[(size_t) talker]++, false, scene.heldOutWords));

            say (talker, words, rhythm.wordGapSeconds, conversation.phrases);
            ++phrasesSaid;

            if (rhythm.backchannelEvery > 0 && talker == 1 && p + 1 < rhythm.phrasesPerTurn && (p + 1) % rhythm.backchannelEvery == 0)
            {
                addGap (drawn (rhythm.gapInTurn));
                say (0, { clip (folder, voices[0], nextShort[0]++, true, scene.heldOutWords) }, 0.0, conversation.backchannels);
            }

            if (rhythm.shortWordEvery > 0 && voices.size() > 1 && phrasesSaid % rhythm.shortWordEvery == 0 && talker != 1)
            {
                addGap (drawn (rhythm.gapInTurn));
                say (1, { clip (folder, voices[1], nextShort[1]++, true, scene.heldOutWords) }, 0.0, conversation.shortWords);
            }

            addGap (drawn (p + 1 < rhythm.phrasesPerTurn ? rhythm.gapInTurn : rhythm.gapBetweenTurns));
        }
    }

    addSpan (musicSpans, conversation.musicAlone, scene.musicOutroSeconds);
    addGap (0.8);

    const auto length = speech.size();
    const auto musicRms = (float) std::pow (10.0, scene.musicDbfs / 20.0), bedRms = (float) std::pow (10.0, scene.musicBedDbfs / 20.0);
    const auto fanRms = (float) std::pow (10.0, scene.fanDbfs / 20.0);
    const auto tune = scene.pluckedMusic ? pluckedMusic (length) : music (length, seed + 1);
    const auto blowing = fan (length, seed + 2);
    std::vector<float> mixed (speech);

    // The fan comes in and goes out over 0.2 s, the music over its fade, in
    // decibels (as a fader moves); the intro may rise throughout.
    const auto envelope = [] (size_t i, size_t start, size_t end) {
        const auto ramp = (double) samplesIn (0.2);
        return (float) juce::jlimit (0.0, 1.0, juce::jmin ((double) (i - start) / ramp, (double) (end - i) / ramp));
    };
    const auto musicEnvelope = [&] (size_t i, size_t start, size_t end) {
        const auto ramp = (double) samplesIn (juce::jmax (0.2, scene.musicFadeSeconds));
        const auto through = juce::jlimit (0.0, 1.0, juce::jmin ((double) (i - start) / ramp, (double) (end - i) / ramp));
        const auto rise = scene.musicRiseDb * ((double) (i - start) / (double) juce::jmax ((size_t) 1, end - start) - 1.0);
        const auto fadeDb = scene.musicFadeSeconds > 0.2 ? -60.0 * (1.0 - through) : 0.0;
        return (float) ((scene.musicFadeSeconds > 0.2 ? (through > 0.0 ? std::pow (10.0, fadeDb / 20.0) : 0.0) : through)
                        * std::pow (10.0, rise / 20.0));
    };

    for (const auto& [start, end] : musicSpans)
        for (auto i = start; i < end; ++i)
            mixed[i] += musicRms * musicEnvelope (i, start, end) * tune[i];

    for (const auto& [start, end] : fanSpans)
        for (auto i = start; i < end; ++i)
            mixed[i] += fanRms * envelope (i, start, end) * blowing[i];

    if (scene.musicBedDbfs < 0.0)
    {
        conversation.musicBed = true;

        for (size_t i = 0; i < length; ++i)
            mixed[i] += bedRms * tune[i];
    }

    conversation.samples.setSize (scene.numChannels, (int) length);
    const auto roomRms = (float) std::pow (10.0, scene.roomNoiseDbfs / 20.0);

    for (int ch = 0; ch < scene.numChannels; ++ch)
    {
        const auto room = pinkNoise (length, 0.0, seed + 11 + ch);

        for (size_t i = 0; i < length; ++i)
            conversation.samples.setSample (ch, (int) i, mixed[i] + roomRms * room[i]);
    }

    conversation.sampleRate = rate;
    return conversation;
}
