/*
 * Builds test conversations as audio, along with the time spans that say what is heard where.
 * makeConversation lays phrases, short replies, gaps and slots for music or a fan one after
 * another on a silent mono timeline, noting spans in seconds as it goes. Once the length is final,
 * it generates music and fan for that whole length, mixes them in and adds separate room noise to
 * each channel. The generators defined here return signals of RMS 1, so a single gain worked out
 * from a decibel figure sets the level of each layer. Speech comes from spokenClip and is levelled
 * phrase by phrase.
 */
#include "Conversation.h"

#include "HostTestSupport.h"
#include "SpokenClips.h"
#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Clips, generators and timeline all count samples at this one rate; nothing here resamples,
    // so a clip at another rate would play at the wrong speed and its spans would be off.
    constexpr double rate = 48000.0;
    // The run-on gap, 1920 samples, joins words that follow each other without a hesitation. The
    // margin is taken off both ends of each listed pause and word gap, so those spans keep clear
    // of the sound on either side.
    constexpr double runOnGapSeconds = 0.04, spanMarginSeconds = Conversation::spanMarginSeconds;

    // Rounds to the nearest sample rather than cutting off, so a product that lands just under a
    // whole number, as 0.06 * 48000 may, still gives 2880. Seconds must not be negative, because
    // the result is unsigned.
    size_t samplesIn (double seconds) { return (size_t) std::lround (seconds * rate); }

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

    // For a recorded voice these names take the place of the text to speak. The index wraps at the
    // end of the list, so the twenty-first clause of a talker is the first one again.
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

    // For a second held-out set: prompts used nowhere else, and clauses in yet other languages.
    const char* const secondHeldOutPrompts[] {
        "vm-nobodyavail",
        "hello-world",
        "tt-weasels",
        "tt-monkeysintro",
        "vm-isunavail",
        "queue-callswaiting",
        "conf-otherinparty",
        "privacy-unident",
        "vm-mailboxfull",
        "auth-incorrect",
        "pbx-transfer",
        "vm-leavemsg",
        "vm-rec-name",
        "conf-getpin",
        "speed-dial-empty",
        "vm-reachoper",
        "agent-loggedoff",
        "conf-leaderhasleft",
        "vm-incorrect-mailbox",
    };

    const char* const italianClauses[] {
        "buongiorno e benvenuti",
        "oggi parliamo di biciclette",
        "la mia era rossa e vecchia",
        "la usavo ogni mattina",
        "per andare al lavoro",
        "poi un giorno si e rotta",
        "ho provato a ripararla",
        "ma mancava un pezzo",
        "adesso vado a piedi",
        "e mi piace di piu",
    };

    const char* const portugueseClauses[] {
        "boa noite a todos",
        "hoje falamos do mar",
        "cresci numa aldeia de pescadores",
        "o meu avo tinha um barco",
        "saiamos antes do sol",
        "voltavamos com peixe fresco",
        "a minha avo cozinhava",
        "toda a familia comia junta",
        "tenho saudades desses dias",
        "mas a vida continua",
    };

    const char* const dutchClauses[] {
        "goedemiddag allemaal",
        "vandaag gaat het over fietsen",
        "ik fiets elke dag naar mijn werk",
        "ook als het regent",
        "mijn buurman vindt dat gek",
        "hij neemt altijd de auto",
        "maar hij staat vaak in de file",
        "dan ben ik eerder thuis",
        "en heb ik frisse lucht gehad",
        "dat is toch mooi",
    };

    const char* const americanClauses[] {
        "my sister bought a farm last spring",
        "she had never kept animals before",
        "now she has eleven goats",
        "and a very loud rooster",
        "he wakes her up at four",
        "she wanted to sell him",
        "but the kids said no",
        "so he stays for now",
        "the goats make cheese",
        "which is actually good",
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
        // Takes the array by reference so that std::size still sees its length; the lists can
        // therefore differ in length. The index must not be negative, and it wraps: 12 in a list
        // of ten picks entry 2.
        const auto pick = [index] (const auto& list) { return list[index % (int) std::size (list)]; };

        if (voice.startsWith ("it"))
            return pick (italianClauses);

        if (voice.startsWith ("pt"))
            return pick (portugueseClauses);

        if (voice.startsWith ("nl"))
            return pick (dutchClauses);

        // Only this English variant has a list of its own; other English voices reach the fallback
        // at the end.
        if (voice.startsWith ("en-us"))
            return pick (americanClauses);

        if (voice.startsWith ("de"))
            return pick (germanClauses);

        if (voice.startsWith ("fr"))
            return pick (frenchClauses);

        if (voice.startsWith ("es"))
            return pick (spanishClauses);

        // Also the answer for a voice name whose prefix matches none of the tests above, so a
        // voice in a new language speaks English until it gets a list and a test here.
        return pick (englishClauses);
    }

    // The short words are the same in all three word sets; only the clauses and prompts change
    // between development and held-out scenes.
    const char* const shortSayings[] { "yes", "right", "oh", "no", "sure", "okay" };
    const char* const shortPrompts[] { "digits/oh", "vm-no", "digits/8", "digits/2", "is", "your" };

    /** A clip at 48 kHz, its leading and trailing quiet cut: a clause, or a short word. */
    juce::AudioBuffer<float> clip (const juce::File& folder, const Voice& voice, int index, bool shortWord, Scene::Words set)
    {
        // Both held-out sets count here; the second differs from the first only for recorded
        // voices, since synthetic ones take heldOutClause either way.
        const auto heldOut = set != Scene::Words::development;
        // The name must differ wherever the sound does, so it carries voice, pitch, kind, set and
        // index. A voice "en-us+f3" becomes "en_us_f3", which keeps a slash or sign out of the
        // name, and clause 4 of the second held-out set ends in "-chh4". Recorded voices all start
        // with "rec", which is no clash, as their prompt depends on the index and set and not on
        // the voice's name.
        const auto name = juce::String (voice.recorded ? "rec" : voice.name).replaceCharacters ("+-/", "___") + "-"
                          + juce::String (voice.pitch) + (shortWord ? "-s" : "-c") + (heldOut ? "h" : "")
                          + (set == Scene::Words::secondHeldOut ? "h" : "") + juce::String (index);
        const auto pick = [index] (const auto& list) { return list[index % (int) std::size (list)]; };
        const auto prompt = set == Scene::Words::secondHeldOut ? pick (secondHeldOutPrompts) : (heldOut ? pick (heldOutPrompts) : pick (prompts));
        // Text means two things here: the name of a prompt for a recorded voice, the words to be
        // spoken for a synthetic one. Anyone adding an entry to a list has to keep to the kind
        // that list holds.
        const auto text = voice.recorded ? (shortWord ? pick (shortPrompts) : prompt)
                                         : (shortWord ? pick (shortSayings) : (heldOut ? heldOutClause (voice.name, index) : pick (clauses)));
        return spokenClip (folder, name, { voice.recorded, voice.recorded ? "" : voice.name, voice.pitch, text, shortWord ? 230 : 170, shortWord ? 1.5 : 1.0 });
    }

    // One RMS over all parts together, from their first channel only. Long parts weigh more than
    // short ones, and the gaps between words are not counted, so a hesitation does not make a
    // phrase seem quieter than it is.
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

        // The lower limit of 1 makes an empty list, or parts without samples, give 0 instead of a
        // division by zero.
        return std::sqrt (squares / juce::jmax (1, count));
    }

    /** Scales a signal whose squares sum to squares to an RMS of 1. */
    void scaleToUnitRms (std::vector<float>& signal, double squares)
    {
        // The generators add up the squares while they fill the signal, which saves a second pass.
        // Squares of 16 over four samples mean an RMS of 2 and so a scale of 0.5. The sum has to
        // belong to this very signal and be above zero.
        const auto scale = (float) (1.0 / std::sqrt (squares / (double) juce::jmax ((size_t) 1, signal.size())));

        for (auto& sample : signal)
            sample *= scale;
    }

    /** Music of RMS 1: chords held two seconds each over a kick and a hi-hat at 120 beats a minute, or without them. */
    std::vector<float> music (size_t numSamples, int seed, bool drums = true)
    {
        const double chords[][3] { { 220.0, 277.2, 329.6 }, { 196.0, 246.9, 293.7 }, { 174.6, 220.0, 261.6 }, { 196.0, 246.9, 329.6 } };
        juce::Random random (seed);
        std::vector<float> out (numSamples);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            // Each chord lasts two seconds and the four of them repeat every eight; at 9 s, 4 % 4
            // is 0 and the first chord sounds again.
            const auto& chord = chords[(int) (t / 2.0) % 4];
            auto value = 0.0;

            for (const auto f : chord)
                value += 0.3 * std::sin (twoPi * f * t) + 0.1 * std::sin (twoPi * 2.0 * f * t) + 0.05 * std::sin (twoPi * 3.0 * f * t);

            // Seconds since the last kick. Both the decay and the pitch of the kick depend on it,
            // so each stroke is the same as the one before.
            const auto beat = std::fmod (t, 0.5);
            // Without drums the strokes are multiplied by 0 but the random numbers are still
            // drawn, so the seed then has no effect on the result.
            const auto drumLevel = drums ? 1.0 : 0.0;
            // The inner exponential makes the pitch drop: the tone starts near 110 Hz and settles
            // at 55 Hz within a few hundredths of a second, while the outer one fades it with a
            // time constant of 60 ms.
            value += drumLevel * 0.9 * std::exp (-beat / 0.06) * std::sin (twoPi * 55.0 * beat * (1.0 + std::exp (-beat / 0.02)));
            // The shift of a quarter second puts the hi-hat midway between two kicks, at 0.25 s,
            // 0.75 s and so on.
            const auto offBeat = std::fmod (t + 0.25, 0.5);
            value += drumLevel * 0.25 * std::exp (-offBeat / 0.015) * (random.nextDouble() * 2.0 - 1.0);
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
        // A bar holds eight notes and the bass is plucked four times in it, every 0.6 s. Twelve
        // melody notes take 3.6 s and four bars of bass 9.6 s, so the two only line up again after
        // 28.8 s.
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

    /** A harp's arpeggio of RMS 1: plucked strings in D minor and B-flat, a note every 0.25 s, each ringing on
        for 1.5 s under the next ones, its higher partials dying first and a little sharp, as a string's are. */
    std::vector<float> harpArpeggio (size_t numSamples)
    {
        const double arpeggios[][6] { { 146.8, 220.0, 293.7, 349.2, 440.0, 349.2 }, { 116.5, 174.6, 233.1, 293.7, 349.2, 293.7 } };
        std::vector<float> out (numSamples);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        const auto step = 0.25, ring = 1.5;
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            // Number of the newest note begun by now; older ones still ringing are added to it
            // below.
            const auto latest = (int) (t / step);
            auto value = 0.0;

            // Adds up to seven notes at once, the newest and the six before it. By the time a note
            // leaves the sum it is at least 1.5 s old and its fundamental is down to about
            // exp(-6), or 0.0025, so it drops out without an audible edge. The limit at 0 keeps
            // the indices below from going negative at the start.
            for (auto k = juce::jmax (0, latest - (int) (ring / step)); k <= latest; ++k)
            {
                const auto since = t - k * step;
                // The chord changes after twelve notes, which is two runs through its six strings
                // or 3 s.
                const auto f = arpeggios[(k / 12) % 2][k % 6];

                // The term with h * h stretches the partials: the first is sharp by 0.04 percent,
                // the eighth by about 2.6 percent. Time counts from the pluck, so all partials
                // begin at phase 0 and the note starts without a jump.
                for (int h = 1; h <= 8; ++h)
                    value += std::exp (-since * (1.5 + 2.5 * h)) * std::sin (twoPi * f * h * (1.0 + 0.0004 * h * h) * since) / std::pow (h, 1.3);
            }

            out[i] = (float) value;
            squares += value * value;
        }

        scaleToUnitRms (out, squares);
        return out;
    }

    /** The level of a vowel's harmonic at a frequency: three formants' resonances. */
    double vowelGain (const double (&formants)[3], double frequency)
    {
        auto gain = 0.0;

        for (int f = 0; f < 3; ++f)
        {
            // Half the resonance's width: 80, 120 and 160 Hz for the three formants. At that
            // distance the gain is halved, so a formant at 700 Hz with weight 1 gives 1 at 700 Hz
            // and 0.5 at 780 Hz, before the other two add their share.
            const auto width = 80.0 + 40.0 * f;
            // Weights are 1, 0.6 and 0.3; the first is set apart because 0.6 / f has no value for
            // f = 0.
            gain += (f == 0 ? 1.0 : 0.6 / f) / (1.0 + std::pow ((frequency - formants[f]) / width, 2.0));
        }

        return gain;
    }

    /** A singer of RMS 1: long vowels held at a steady pitch with a slow vibrato, each note starting on a short
        consonant and ending in a breath of 60 ms; the notes are (semitones above base, beats) at 0.3 s a beat. */
    std::vector<float> singer (size_t numSamples, double base, const std::vector<std::pair<int, int>>& notes, int seed)
    {
        const double vowels[][3] { { 700.0, 1200.0, 2600.0 }, { 500.0, 900.0, 2400.0 }, { 300.0, 2300.0, 3000.0 }, { 320.0, 800.0, 2300.0 }, { 450.0, 1900.0, 2600.0 } };
        juce::Random random (seed);
        std::vector<float> out (numSamples, 0.0f);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        auto squares = 0.0;
        size_t at = 0;

        // Walks through the notes and starts over when they run out, until the signal is full. The
        // list must not be empty and its notes need beats above zero, since at moves on only by a
        // note's length.
        for (size_t n = 0; at < numSamples; ++n)
        {
            const auto& [semitones, beats] = notes[n % notes.size()];
            // Equal temperament: 7 semitones above 146.8 Hz is a factor of 1.498, or about 220 Hz.
            const auto f0 = base * std::pow (2.0, semitones / 12.0);
            // Vowels cycle on their own count of five, so when a tune of another length repeats,
            // its notes come back with different vowels.
            const auto& vowel = vowels[n % std::size (vowels)];
            const auto length = samplesIn (0.3 * beats), breath = samplesIn (0.06), consonant = samplesIn (0.03);
            auto phase = 0.0;

            for (size_t i = 0; i < length && at + i < numSamples; ++i)
            {
                const auto t = (double) i / rate;
                auto value = 0.0;

                if (i < consonant)
                {
                    value = 0.15 * (random.nextDouble() * 2.0 - 1.0);
                }
                else if (i + breath < length)
                {
                    // Time since the consonant's end, so vibrato and attack start from zero there.
                    const auto sung = t - 0.03;
                    // The vibrato swings the pitch by up to 1.2 percent, 5.5 times a second, and
                    // takes 0.3 s to reach that depth.
                    const auto vibrato = 1.0 + 0.012 * juce::jmin (1.0, sung / 0.3) * std::sin (twoPi * 5.5 * sung);
                    // The phase is summed sample by sample because the pitch moves; multiplying a
                    // changing frequency by the time would make the phase leap. All harmonics use
                    // multiples of this one phase and so stay locked together.
                    phase += twoPi * f0 * vibrato / rate;
                    // Rises over 40 ms and falls over the last 50 ms before the breath. The
                    // unsigned subtraction cannot wrap, because this branch only runs while i +
                    // breath is below length.
                    const auto envelope = juce::jmin (1.0, sung / 0.04, (double) (length - breath - i) / (double) samplesIn (0.05));

                    // Stops below 5 kHz, far under half the sample rate, so no harmonic can fold
                    // back. A low note gets more harmonics than a high one: 34 at 146.8 Hz.
                    for (int h = 1; h * f0 < 5000.0; ++h)
                        value += envelope * vowelGain (vowel, h * f0) * std::sin (h * phase) / h;
                }

                out[at + i] = (float) value;
                squares += value * value;
            }

            at += length;
        }

        scaleToUnitRms (out, squares);
        return out;
    }

    /** A jingle of RMS 1: a singer (a man's voice from 147 Hz) over held chords, 6 dB above them. */
    std::vector<float> sungJingle (size_t numSamples, int seed)
    {
        const std::vector<std::pair<int, int>> tune { { 0, 2 }, { 2, 1 }, { 4, 3 }, { 7, 2 }, { 5, 2 }, { 4, 4 }, { 2, 2 }, { 0, 4 } };
        auto voice = singer (numSamples, 146.8, tune, seed);
        const auto chords = music (numSamples, seed, false);
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            voice[i] = voice[i] + 0.5f * chords[i];
            squares += (double) voice[i] * voice[i];
        }

        // The sum of two signals of RMS 1 and 0.5 no longer has an RMS of 1, so it is scaled
        // again; the 6 dB between voice and chords stay as they are.
        scaleToUnitRms (voice, squares);
        return voice;
    }

    /** A piano of RMS 1: struck chords every 1.6 s and a melody of quarter notes, each note a hammer's thud
        and partials that die away, the higher ones first. */
    std::vector<float> piano (size_t numSamples, int seed)
    {
        const double chords[][3] { { 130.8, 164.8, 196.0 }, { 110.0, 130.8, 164.8 }, { 87.3, 110.0, 130.8 }, { 98.0, 123.5, 146.8 } };
        const double melody[] { 523.3, 493.9, 440.0, 392.0, 440.0, 523.3, 587.3, 523.3 };
        juce::Random random (seed);
        std::vector<float> out (numSamples);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        auto squares = 0.0;

        // One struck note without its thud: six partials, the first fading at 2 per second and the
        // sixth at 8. Loudness sets chord against melody, 0.6 to 1.
        const auto note = [&] (double f, double since, double loudness) {
            auto value = 0.0;

            for (int h = 1; h <= 6; ++h)
                value += loudness * std::exp (-since * (0.8 + 1.2 * h)) * std::sin (twoPi * f * h * since) / h;

            return value;
        };

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            // Four melody beats fit in a bar. The chords repeat after 6.4 s and the melody after
            // 3.2 s, so it passes twice over each round of chords.
            const auto bar = (int) (t / 1.6), beat = (int) (t / 0.4);
            auto value = 0.0;

            // The chord before still rings under the new one, for up to 3.2 s after its stroke.
            // Starting from 0 at the earliest keeps the index into the chords from going negative
            // in the first bar.
            for (int b = juce::jmax (0, bar - 1); b <= bar; ++b)
                for (const auto f : chords[b % 4])
                    value += note (f, t - 1.6 * b, 0.6);

            // Three melody notes overlap, the newest and the two before it, so a note is not cut
            // short by the next stroke.
            for (int b = juce::jmax (0, beat - 2); b <= beat; ++b)
                value += note (melody[b % (int) std::size (melody)], t - 0.4 * b, 1.0);

            // The hammer's thud: a burst of noise at each beat with a time constant of 4 ms.
            // Chords fall on a beat too, so one burst serves both.
            const auto sinceBeat = std::fmod (t, 0.4);
            value += 0.2 * std::exp (-sinceBeat / 0.004) * (random.nextDouble() * 2.0 - 1.0);
            out[i] = (float) value;
            squares += value * value;
        }

        scaleToUnitRms (out, squares);
        return out;
    }

    /** Another jingle of RMS 1: a higher singer (a woman's voice from 262 Hz) over the piano, 4 dB above it. */
    std::vector<float> sungOverPiano (size_t numSamples, int seed)
    {
        const std::vector<std::pair<int, int>> tune { { 0, 3 }, { 4, 1 }, { 7, 2 }, { 9, 2 }, { 7, 3 }, { 4, 1 }, { 2, 4 } };
        auto voice = singer (numSamples, 261.6, tune, seed);
        const auto accompaniment = piano (numSamples, seed);
        auto squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            // A factor of 0.63 is 4 dB down. It holds for whole signals, as both have an RMS of 1
            // over their full length and not at each moment.
            voice[i] = voice[i] + 0.63f * accompaniment[i];
            squares += (double) voice[i] * voice[i];
        }

        scaleToUnitRms (voice, squares);
        return voice;
    }

    // Picks the generator for a scene's music. The plucked melody and the harp use no random
    // numbers and sound the same for each seed.
    std::vector<float> tuneOf (Scene::Music kind, size_t numSamples, int seed)
    {
        switch (kind)
        {
            case Scene::Music::pluckedMelody: return pluckedMusic (numSamples);
            case Scene::Music::harpArpeggio: return harpArpeggio (numSamples);
            case Scene::Music::sungJingle: return sungJingle (numSamples, seed);
            case Scene::Music::piano: return piano (numSamples, seed);
            case Scene::Music::sungOverPiano: return sungOverPiano (numSamples, seed);
            // Leaves the switch for the call below it, where music() runs with its drums on.
            case Scene::Music::chordsAndDrums: break;
        }

        return music (numSamples, seed);
    }

    /** A room of RMS 1 that hums: brown noise (white noise low-passed at 300 Hz) with a 50 Hz hum and its harmonics. */
    std::vector<float> hummingRoom (size_t numSamples, int seed)
    {
        juce::Random random (seed);
        std::vector<float> out (numSamples);
        // The step of a one-pole low-pass: about 0.039 for 300 Hz at 48 kHz. Each output sample
        // moves that share of the way towards the new noise value.
        const auto coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 300.0 / rate);
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        auto low = 0.0, squares = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            low += coefficient * ((random.nextDouble() * 2.0 - 1.0) - low);
            // The hum is mixed in before scaling, so its strength against the noise is fixed here,
            // and the room's level in the scene moves both together.
            const auto value = low + 0.03 * std::sin (twoPi * 50.0 * t) + 0.02 * std::sin (twoPi * 100.0 * t) + 0.01 * std::sin (twoPi * 150.0 * t);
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
        // The same filter as the humming room's, with a step of about 0.1 for 800 Hz, which lets
        // more of the highs through.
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

}

// Builds the audio and its spans for the given voices, rhythm and scene. There must be at least
// one voice, as the turns are dealt out modulo their number; backchannels and short words need
// two.
Conversation makeConversation (const juce::File& folder, const std::vector<Voice>& voices, const Rhythm& rhythm, const Scene& scene,
                               int seed)
{
    Conversation conversation;
    // Sets the lengths of the gaps only; music, fan and room get seeds of their own derived from
    // the same number. Gaps are drawn in the order of the timeline, so an added draw changes each
    // gap after it.
    juce::Random random (seed);
    // Begins with 0.8 s of silence. From here on the end of this buffer is the current time, and
    // each step below appends to it.
    std::vector<float> speech (samplesIn (0.8), 0.0f);
    // Half-open ranges in samples where music or fan will be mixed in later; the matching spans in
    // the conversation are in seconds and shorter.
    std::vector<std::pair<size_t, size_t>> musicSpans, fanSpans;
    const auto seconds = [] (size_t at) { return (double) at / rate; };
    const auto drawn = [&random] (juce::Range<double> range) { return range.getStart() + random.nextDouble() * range.getLength(); };
    // A count for each talker, kept through the whole conversation. Two synthetic voices in a
    // development scene thus go through the same clauses, each from the first one on.
    std::vector<int> nextClause (voices.size(), 0), nextShort (voices.size(), 0);
    // The opening silence is listed by hand, since it was made with the buffer and not by addGap.
    conversation.pauses.push_back ({ spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });

    // Appends silence, and lists it as a pause if it lasts at least 0.4 s. Shorter gaps are still
    // in the audio but go unlisted.
    const auto addGap = [&] (double length) {
        const auto start = speech.size();
        speech.resize (start + samplesIn (length), 0.0f);

        if (length >= 0.4)
            conversation.pauses.push_back ({ seconds (start) + spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });
    };

    // Reserves room on the timeline for music or fan without speech, to be filled when the full
    // length is known. A length of 0 adds nothing, not even the gap after it.
    const auto addSpan = [&] (std::vector<std::pair<size_t, size_t>>& spans, std::vector<juce::Range<double>>& alone, double length) {
        if (length <= 0.0)
            return;

        const auto start = speech.size();
        speech.resize (start + samplesIn (length), 0.0f);
        spans.push_back ({ start, speech.size() });
        // Leaves out 0.3 s at each end, which covers the fan's ramps of 0.2 s; a longer music fade
        // reaches into the listed span.
        alone.push_back ({ seconds (start) + 0.3, seconds (speech.size()) - 0.3 });
        addGap (1.0);
    };

    // Appends one utterance and records it in said, from its first word to its last with the gaps
    // between them included.
    const auto say = [&] (int talker, const std::vector<juce::AudioBuffer<float>>& words, double wordGap, std::vector<Conversation::Span>& said) {
        std::vector<const juce::AudioBuffer<float>*> parts;

        for (const auto& word : words)
            parts.push_back (&word);

        // One gain for the whole utterance keeps the words' loudness relative to each other. At
        // -20 dBFS the target is 0.1, so words with an RMS of 0.05 get a gain of 2. The floor
        // under the RMS avoids a division by zero for silent clips.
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

                // Run-on gaps of 0.04 s fall below this limit, as do short hesitations. A listed
                // word gap also lies within the phrase recorded below, so the two lists overlap.
                if (gap >= 0.15)
                    conversation.wordGaps.push_back ({ seconds (gapStart) + spanMarginSeconds, seconds (speech.size()) - spanMarginSeconds });
            }

            const auto at = speech.size();
            // Growing the buffer may move it in memory, so the copy below goes by index from the
            // old end.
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
        // Talkers take turns in the order of the voices: with three of them, turn 4 belongs to the
        // second.
        const auto talker = turn % (int) voices.size();
        const auto& voice = voices[(size_t) talker];

        // The fan gets its slot before the middle turn, which is turn index 2 out of 5, and never
        // in the middle of somebody's turn.
        if (scene.fanSeconds > 0.0 && turn == rhythm.turns / 2)
            addSpan (fanSpans, conversation.fanAlone, scene.fanSeconds);

        for (int p = 0; p < rhythm.phrasesPerTurn; ++p)
        {
            std::vector<juce::AudioBuffer<float>> words;

            for (int w = 0; w < rhythm.wordsPerPhrase; ++w)
                words.push_back (clip (folder, voice, nextClause[(size_t) talker]++, false, scene.words));

            say (talker, words, rhythm.wordGapSeconds, conversation.phrases);
            ++phrasesSaid;

            // The first talker answers while the second holds the turn, but not after the turn's
            // last phrase. With four phrases a turn and a backchannel every 2, that leaves one,
            // after the second phrase.
            if (rhythm.backchannelEvery > 0 && talker == 1 && p + 1 < rhythm.phrasesPerTurn && (p + 1) % rhythm.backchannelEvery == 0)
            {
                addGap (drawn (rhythm.gapInTurn));
                say (0, { clip (folder, voices[0], nextShort[0]++, true, scene.words) }, 0.0, conversation.backchannels);
            }

            // Counts phrases across all turns, and a count that falls on the second talker is
            // skipped, not put off. With two voices, two phrases a turn and a short word every 3,
            // phrase 3 is the second talker's own and passes, while phrases 6 and 9 are each
            // followed by a short word.
            if (rhythm.shortWordEvery > 0 && voices.size() > 1 && phrasesSaid % rhythm.shortWordEvery == 0 && talker != 1)
            {
                addGap (drawn (rhythm.gapInTurn));
                say (1, { clip (folder, voices[1], nextShort[1]++, true, scene.words) }, 0.0, conversation.shortWords);
            }

            // The last phrase of a turn gets the longer kind of gap, the conversation's final
            // phrase included. A backchannel or short word has already had its own gap in front of
            // it.
            addGap (drawn (p + 1 < rhythm.phrasesPerTurn ? rhythm.gapInTurn : rhythm.gapBetweenTurns));
        }
    }

    addSpan (musicSpans, conversation.musicAlone, scene.musicOutroSeconds);
    addGap (0.8);

    // Nothing may be appended after this point: the layers below are made for exactly this length
    // and share its indices.
    const auto length = speech.size();
    // Decibels to a linear factor: -20 dBFS gives 0.1, which is right as it stands because the
    // generators deliver an RMS of 1.
    const auto musicRms = (float) std::pow (10.0, scene.musicDbfs / 20.0), bedRms = (float) std::pow (10.0, scene.musicBedDbfs / 20.0);
    const auto fanRms = (float) std::pow (10.0, scene.fanDbfs / 20.0);
    // Intro, bed and outro are cut from this one tune at their own place in time, so the outro
    // carries on where the tune has got to and does not start from the top.
    const auto tune = tuneOf (scene.music, length, seed + 1);
    const auto blowing = fan (length, seed + 2);
    std::vector<float> mixed (speech);

    // The fan comes in and goes out over 0.2 s, the music over its fade, in
    // decibels (as a fader moves); the intro may rise throughout.
    const auto envelope = [] (size_t i, size_t start, size_t end) {
        // Linear in amplitude over 9600 samples: 0.1 s into a span the factor is 0.5. The smaller
        // of the two ramps counts, so a span shorter than 0.4 s never reaches full level.
        const auto ramp = (double) samplesIn (0.2);
        return (float) juce::jlimit (0.0, 1.0, juce::jmin ((double) (i - start) / ramp, (double) (end - i) / ramp));
    };
    const auto musicEnvelope = [&] (size_t i, size_t start, size_t end) {
        // A fade of up to 0.2 s is treated like the fan's ramp; only a longer one is moved in
        // decibels.
        const auto ramp = (double) samplesIn (juce::jmax (0.2, scene.musicFadeSeconds));
        const auto through = juce::jlimit (0.0, 1.0, juce::jmin ((double) (i - start) / ramp, (double) (end - i) / ramp));
        // Runs from minus musicRiseDb at the start of a span up to 0 dB at its end: a rise of 12
        // dB is at -12, then -6 halfway. It applies to each music span, the outro as well, and the
        // music level of the scene is the one reached at the end.
        const auto rise = scene.musicRiseDb * ((double) (i - start) / (double) juce::jmax ((size_t) 1, end - start) - 1.0);
        // Halfway through a long fade the music is at -30 dB. The fade's outer end would be -60
        // dB, so the line below sets it to true zero there.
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

    // A bed level of 0 dBFS or more means no bed. With one, the tune runs under everything, so the
    // listed pauses are free of speech but not of music; the flag tells the caller so. Under intro
    // and outro it is the same tune, and the two amplitudes simply add up.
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
        // A different seed for each channel makes the noise differ between them, while speech,
        // music and fan are identical in all channels.
        const auto room = scene.room == Scene::Room::humming ? hummingRoom (length, seed + 11 + ch) : pinkNoise (length, 0.0, seed + 11 + ch);

        for (size_t i = 0; i < length; ++i)
            conversation.samples.setSample (ch, (int) i, mixed[i] + roomRms * room[i]);
    }

    conversation.sampleRate = rate;
    return conversation;
}
