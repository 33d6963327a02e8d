#include "LoudnessPlot.h"

#include "audiofiles/FileIdentity.h"
#include "audiofiles/PartFile.h"

#include "ZVFonts.h"
#include "ZVPalette.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace QuorlinHost
{
    namespace
    {
        const juce::Colour gridColour { 0xff3a3a3f };

        // lowestTarget bounds how far a target may stretch the loudness axis. One between -100 and
        // -60 pulls the bottom down to the next multiple of loudnessStep; one below -100 leaves
        // the bottom at -60.
        constexpr float loudnessTop = 0.0f, loudnessBottom = -60.0f, loudnessStep = 10.0f, lowestTarget = -100.0f;
        constexpr int curveThickness = 2;

        /** The two panels and the room around them, in pixels, in a picture of the width given. */
        struct Panels
        {
            int width;
            juce::Rectangle<int> loudness { 76, 52, width - 100, 289 };
            juce::Rectangle<int> gain { 76, 374, width - 100, 85 };
        };

        juce::Font titleFont() { return zvFont ("Trebuchet MS", "Bold", 19.0f); }
        juce::Font legendFont() { return zvFont ("Arial", "Regular", 14.0f); }
        juce::Font axisFont() { return zvFont ("Arial", "Regular", 12.5f); }
        juce::Font unitFont() { return zvFont ("Arial", "Bold", 12.5f); }

        /** A vertical scale from a value range onto a panel's rows. */
        struct Scale
        {
            float top, bottom;
            juce::Rectangle<int> area;

            // Larger values give smaller y. Values outside the range land on the nearest edge, so
            // callers that must not show them there have to test first. Needs top above bottom and
            // a finite value. With 0 to -60 on the loudness panel, -30 gives 52 + 0.5 * 288 = 196.
            float yOf (float value) const
            {
                const auto clamped = juce::jlimit (bottom, top, value);
                // One less than the height, so that the bottom value falls on the panel's last row
                // and not on the row below it.
                return (float) area.getY() + (top - clamped) / (top - bottom) * (float) (area.getHeight() - 1);
            }
        };

        /** The gain band's range: 0 dB and the measured gains inside it, on a step that gives at most four divisions. */
        struct GainRange
        {
            float low, high, step;
        };

        // Starts from 0 to 12 dB and widens only for finite gains, then takes the first step that
        // fits. Gains from -7.5 to 9 give -8.5 to 12: step 3 would need seven divisions from -9 to
        // 12, step 6 gives -12 to 12 in four.
        GainRange gainRangeFor (const std::vector<float>& gainDb, const std::vector<float>& levellingDb, const std::vector<float>& limiterDb)
        {
            auto low = 0.0f, high = 12.0f;
            constexpr auto headroom = 1.0f;

            for (const auto* curve : { &gainDb, &levellingDb, &limiterDb })
                for (const auto g : *curve)
                {
                    if (std::isfinite (g))
                    {
                        // Each side stops at 60 dB, which keeps the widest range, -60 to 60,
                        // within four divisions of the last step. Gains beyond that are drawn at
                        // the panel's edge.
                        low = juce::jmin (low, juce::jmax (g - headroom, -60.0f));
                        high = juce::jmax (high, juce::jmin (g + headroom, 60.0f));
                    }
                }

            for (const auto step : { 3.0f, 6.0f, 12.0f, 24.0f, 30.0f })
            {
                // Both ends are rounded outwards to whole multiples of the step, so the grid that
                // drawValueAxis counts up from the bottom has a line at 0 dB.
                const auto l = std::floor (low / step) * step;
                const auto h = std::ceil (high / step) * step;

                if ((h - l) / step <= 4.0f || step >= 30.0f)
                    return { l, h, step };
            }

            // The 30 dB step ends the loop by itself; this return just gives the function a value
            // on every path.
            return { low, high, 30.0f };
        }

        /** The curve's value at time t, following straight lines between points; nothing across a gap. Point i is
            measured at the end of its stretch of time; the first point also stands for the moment before it. */
        std::optional<float> valueAt (const std::vector<float>& values, double secondsPerPoint, double t)
        {
            // Point i belongs to time (i + 1) * secondsPerPoint, hence the minus one. With 0.1 s
            // per point, t = 0.25 gives position 1.5, halfway between points 1 and 2. Times before
            // the first point are held at position 0.
            const auto position = juce::jmax (0.0, t / secondsPerPoint - 1.0);
            const auto last = (double) values.size() - 1.0;

            // Past the last point there is no value, not a held one, so a curve shorter than the
            // others ends where its data ends.
            if (values.empty() || position > last)
                return {};

            const auto i = (size_t) std::floor (position);
            const auto fraction = (float) (position - (double) i);
            const auto a = values[i];

            // Exactly on a point, the neighbour is not consulted: a point beside a gap still
            // counts, and the last point does not read beyond the vector.
            if (fraction == 0.0f || i + 1 >= values.size())
                return std::isfinite (a) ? std::optional<float> (a) : std::nullopt;

            const auto b = values[i + 1];

            // A point that is not finite marks a gap. Interpolating with it would give an infinity
            // or NaN that spreads into the drawing.
            if (! std::isfinite (a) || ! std::isfinite (b))
                return {};

            return a + (b - a) * fraction;
        }

        /** The range of the values the curve takes from t0 to t1: at both ends and at each point between.
            Nothing where the curve has none. */
        std::optional<juce::Range<float>> spanBetween (const std::vector<float>& values, double secondsPerPoint, double t0, double t1)
        {
            // The limits start inverted, so low stays above high until a value is included; the
            // test at the end relies on this to tell an empty span from one with a single value.
            auto low = std::numeric_limits<float>::infinity();
            auto high = -low;

            const auto include = [&] (std::optional<float> v) {
                if (v.has_value())
                {
                    low = juce::jmin (low, *v);
                    high = juce::jmax (high, *v);
                }
            };

            include (valueAt (values, secondsPerPoint, t0));
            include (valueAt (values, secondsPerPoint, t1));

            // The points whose own time lies within t0 to t1. With 0.1 s per point, 0.25 to 0.55 s
            // gives ceil (1.5) = 2 and floor (4.5) = 4, the points at 0.3, 0.4 and 0.5 s. Without
            // them a short peak inside a column would be lost.
            const auto firstPoint = (long long) std::ceil (t0 / secondsPerPoint - 1.0);
            const auto lastPoint = (long long) std::floor (t1 / secondsPerPoint - 1.0);

            // The indices stay signed because both can be -1 near the start, when a column ends
            // before the first point. As unsigned numbers they would turn into huge ones and the
            // loop would run through the whole curve.
            for (auto i = juce::jmax (0LL, firstPoint); i <= lastPoint && i < (long long) values.size(); ++i)
                if (std::isfinite (values[(size_t) i]))
                    include (values[(size_t) i]);

            if (low > high)
                return {};

            return juce::Range<float> (low, high);
        }

        /** Runs of pixel columns, each from its upper to its lower point, outlined as bands of one path. */
        class Band
        {
        public:
            // Columns must come from left to right. They are only collected here and reach the
            // path when closeRun is called, so a caller has to close the last run before using it.
            void addColumn (float x, float upperY, float lowerY)
            {
                upper.push_back ({ x, upperY });
                lower.push_back ({ x, lowerY });
            }

            void closeRun()
            {
                // Consecutive columns without a value each call this, so an empty run is normal
                // and must leave before front() is used.
                if (upper.empty())
                    return;

                path.startNewSubPath (upper.front());

                for (const auto& p : upper)
                    path.lineTo (p);

                // The lower edge is walked backwards: the outline goes right along the top and
                // returns left along the bottom. In forward order it would cross itself.
                for (auto it = lower.rbegin(); it != lower.rend(); ++it)
                    path.lineTo (*it);

                path.closeSubPath();
                // Emptied so that the next run starts its own subpath and is not joined to this
                // one across the gap.
                upper.clear();
                lower.clear();
            }

            juce::Path path;

        private:
            std::vector<juce::Point<float>> upper, lower;
        };

        /** Draws a curve one pixel column at a time: each column spans every value the curve takes in its stretch
            of time, and the runs of columns become one outlined band, so a curve of any length costs a few points per
            column and keeps its peaks and dips. Where the values hardly move within a column, the band is a line. */
        void drawCurve (juce::Graphics& g, const std::vector<float>& values, double secondsPerPoint, double totalSeconds,
                        const Scale& scale, juce::Colour colour)
        {
            const auto area = scale.area;
            // A 600 s recording over 1100 columns gives about 0.55 s each, so a column covers five
            // or six points of 0.1 s; a short one has several columns between two points and
            // valueAt fills them in.
            const auto secondsPerColumn = totalSeconds / area.getWidth();
            Band curve;

            for (auto column = 0; column < area.getWidth(); ++column)
            {
                // A column's end time is the next one's start time, so both include the same value
                // there and their spans touch, even on a steep slope.
                const auto span = spanBetween (values, secondsPerPoint, column * secondsPerColumn, (column + 1) * secondsPerColumn);

                if (! span.has_value())
                {
                    curve.closeRun();
                    continue;
                }

                // Half a pixel puts the point in the middle of its column. The span's end is its
                // larger value and therefore the upper y.
                const auto x = (float) (area.getX() + column) + 0.5f;
                curve.addColumn (x, scale.yOf (span->getEnd()), scale.yOf (span->getStart()));
            }

            curve.closeRun();
            const auto& band = curve.path;

            // The clip holds until this object goes out of scope, then the earlier state returns.
            // It is needed because the stroke of a curve at the edge of its scale reaches outside
            // the panel.
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (area);
            g.setColour (colour);
            g.fillPath (band);
            // Where upper and lower points coincide the band has no area and the fill leaves
            // nothing visible; the stroke gives it its thickness.
            g.strokePath (band, juce::PathStrokeType ((float) curveThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        void drawDashedLine (juce::Graphics& g, int x0, int x1, int y, int thickness, int dash, int gap)
        {
            // The last dash is cut at x1. A legend swatch 22 wide, with dashes of 6 and gaps of 4,
            // gets dashes of 6, 6 and 2 pixels.
            for (auto x = x0; x < x1; x += dash + gap)
                g.fillRect (x, y, juce::jmin (dash, x1 - x), thickness);
        }

        void drawPanel (juce::Graphics& g, juce::Rectangle<int> area)
        {
            g.setColour (zv::SECTION_BG);
            g.fillRect (area);
        }

        void drawPanelOutline (juce::Graphics& g, juce::Rectangle<int> area)
        {
            g.setColour (zv::BORDER);
            // The frame runs one pixel outside the panel, so it does not cover the curve's first
            // and last rows and columns.
            g.drawRect (area.expanded (1), 1);
        }

        juce::String signedFigure (float value)
        {
            const auto rounded = juce::roundToInt (value);
            // The sign is chosen after rounding, so 0.4 is shown as 0 and not as +0; negative
            // numbers bring their own minus.
            return rounded > 0 ? "+" + juce::String (rounded) : juce::String (rounded);
        }

        /** Horizontal grid lines with their labels in the left margin. */
        void drawValueAxis (juce::Graphics& g, const Scale& scale, float step, bool signedLabels, float emphasised)
        {
            g.setFont (axisFont());

            // The small allowance keeps the top line when repeated float additions end slightly
            // above scale.top.
            for (auto value = scale.bottom; value <= scale.top + step * 0.01f; value += step)
            {
                const auto y = juce::roundToInt (scale.yOf (value));
                // A NaN for emphasised fails this comparison for every value, which is how the
                // loudness axis asks for no stronger line.
                g.setColour (std::abs (value - emphasised) < 0.01f ? zv::BORDER.brighter (0.3f) : gridColour);
                g.fillRect (scale.area.getX(), y, scale.area.getWidth(), 1);

                g.setColour (zv::LABEL);
                g.drawText (signedLabels ? signedFigure (value) : juce::String (juce::roundToInt (value)),
                            juce::Rectangle<int> (0, y - 8, scale.area.getX() - 8, 16), juce::Justification::centredRight, false);
            }
        }

        /** A step between time ticks that gives at most ten intervals. */
        double timeStepFor (double totalSeconds)
        {
            // The steps rise, so the first that fits is the finest one allowed. For 95 s, a step
            // of 5 would give 19 intervals, so 10 is taken, with 9.5.
            for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0,
                                     900.0, 1200.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0 })
                if (totalSeconds / step <= 10.0)
                    return step;

            // Beyond ten half-days the step doubles from one day: thirty days go from 30 intervals
            // to 15 to 7.5, with ticks four days apart.
            auto days = 86400.0;

            while (totalSeconds / days > 10.0)
                days *= 2.0;

            return days;
        }

        /** "2.5 s" under two minutes, "12:30" under an hour, "1:30:00" from there. */
        juce::String timeLabel (double seconds, double step, double totalSeconds)
        {
            // The form depends on the total time, not on the tick's own time, so all labels on one
            // axis look alike.
            if (totalSeconds < 120.0)
                return juce::String (seconds, step < 1.0 ? 1 : 0) + " s";

            // Rounded to whole seconds before it is split, so that a tick slightly under a full
            // minute does not lose a second. 4530 s splits into 1, 75 % 60 = 15 and 30, shown as
            // 1:15:30.
            const auto whole = (long long) std::llround (seconds);
            const auto twoDigits = [] (long long n) { return juce::String (n).paddedLeft ('0', 2); };

            if (totalSeconds < 3600.0)
                return juce::String (whole / 60) + ":" + twoDigits (whole % 60);

            return juce::String (whole / 3600) + ":" + twoDigits (whole / 60 % 60) + ":" + twoDigits (whole % 60);
        }

        void drawTimeAxis (juce::Graphics& g, const Panels& panels, double totalSeconds)
        {
            const auto step = timeStepFor (totalSeconds);
            const auto left = panels.loudness.getX();
            const auto width = panels.loudness.getWidth();
            g.setFont (axisFont());

            for (auto i = 0; i * step <= totalSeconds * (1.0 + 1.0e-9); ++i)
            {
                const auto t = i * step;
                const auto x = left + juce::roundToInt (t / totalSeconds * (width - 1));

                g.setColour (gridColour);

                for (const auto& panel : { panels.loudness, panels.gain })
                    g.fillRect (x, panel.getY(), 1, panel.getHeight());

                g.setColour (zv::BORDER);
                g.fillRect (x, panels.gain.getBottom() + 1, 1, 5);

                constexpr int labelWidth = 80;
                const auto labelX = juce::jlimit (0, panels.width - labelWidth, x - labelWidth / 2);
                g.setColour (zv::LABEL);
                g.drawText (timeLabel (t, step, totalSeconds), juce::Rectangle<int> (labelX, panels.gain.getBottom() + 7, labelWidth, 16),
                            juce::Justification::centred, false);
            }
        }

        struct LegendEntry
        {
            juce::String text;
            juce::Colour colour;
            bool dashed;
        };

        /** The legend, right-aligned in the title row; returns where it starts. */
        int drawLegend (juce::Graphics& g, const std::vector<LegendEntry>& entries, int right, int centreY)
        {
            constexpr int swatchWidth = 22, swatchGap = 7, entryGap = 22;
            const auto font = legendFont();
            g.setFont (font);

            auto x = right;

            // Placement runs from the right edge inwards, so the entries are taken in reverse to
            // read in their given order.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            {
                const auto textWidth = (int) std::ceil (font.getStringWidthFloat (it->text));
                x -= textWidth;
                g.setColour (zv::LABEL.brighter (0.4f));
                g.drawText (it->text, juce::Rectangle<int> (x, centreY - 10, textWidth + 2, 20), juce::Justification::centredLeft, false);

                x -= swatchGap + swatchWidth;
                g.setColour (it->colour);

                if (it->dashed)
                    drawDashedLine (g, x, x + swatchWidth, centreY - 1, 3, 6, 4);
                else
                    g.fillRect (x, centreY - 1, swatchWidth, 3);

                x -= entryGap;
            }

            // The loop leaves a gap after the leftmost entry too; adding it back gives that
            // swatch's left edge. With right at 1176 and one text 40 wide, the swatch starts at
            // 1107, x ends at 1085 and 1107 is returned.
            return x + entryGap;
        }

        bool hasSomethingToPlot (const LoudnessCurves& curves)
        {
            // Gaps fail the finite test. One point at or above the level, before or after, is
            // enough for the curves to be drawn; the gain is not considered.
            const auto audible = [] (float lufs) { return std::isfinite (lufs) && lufs >= plotSilenceLufs; };

            return std::any_of (curves.beforeLufs.begin(), curves.beforeLufs.end(), audible)
                   || std::any_of (curves.afterLufs.begin(), curves.afterLufs.end(), audible);
        }

        juce::String targetText (double lufs)
        {
            return "target " + juce::String (lufs, 1) + " LUFS";
        }
    }

    namespace
    {
        /** The title and, with something to plot, the legend, sharing the top row; a long title gives way to
            the legend. */
        void drawTitleRow (juce::Graphics& g, const Panels& panels, const LoudnessCurves& curves, std::optional<double> target, bool audible)
        {
            auto legendLeft = panels.width - 24;

            if (audible)
            {
                std::vector<LegendEntry> entries { { "before", PlotColours::before, false },
                                                   { "after", PlotColours::after, false },
                                                   { "gain", PlotColours::gain, false } };
                if (! curves.levellingDb.empty())
                    entries.push_back ({ "voice levelling", PlotColours::levelling, false });

                if (! curves.limiterDb.empty())
                    entries.push_back ({ "limiter", PlotColours::limiter, false });

                if (target.has_value())
                    entries.push_back ({ targetText (*target), PlotColours::target, true });

                legendLeft = drawLegend (g, entries, panels.width - 24, 19);
            }

            g.setColour (zv::TITLE);
            g.setFont (titleFont());
            g.drawText (curves.title, juce::Rectangle<int> (panels.loudness.getX(), 5, legendLeft - 24 - panels.loudness.getX(), 28),
                        juce::Justification::centredLeft, true);
        }

        /** The two panels with their grids, axes, units and captions. */
        void drawPanels (juce::Graphics& g, const Panels& panels, const Scale& loudness, const Scale& gain, float gainStep, double totalSeconds,
                         double secondsPerPoint, bool levelling, bool limiter)
        {
            drawPanel (g, panels.loudness);
            drawPanel (g, panels.gain);
            drawValueAxis (g, loudness, loudnessStep, false, std::numeric_limits<float>::quiet_NaN());
            drawValueAxis (g, gain, gainStep, true, 0.0f);
            drawTimeAxis (g, panels, totalSeconds);

            g.setColour (zv::LABEL);
            g.setFont (unitFont());
            g.drawText ("LUFS", juce::Rectangle<int> (0, panels.loudness.getY() - 22, panels.loudness.getX() - 8, 14),
                        juce::Justification::centredRight, false);
            g.drawText ("gain dB", juce::Rectangle<int> (0, panels.gain.getY() - 22, panels.gain.getX() - 8, 14),
                        juce::Justification::centredRight, false);

            g.setFont (axisFont());
            g.drawText ("Short-term loudness (3 s) every " + juce::String (juce::roundToInt (secondsPerPoint * 1000.0)) + " ms",
                        juce::Rectangle<int> (panels.loudness.getX() + 6, panels.loudness.getY() - 20, 400, 14), juce::Justification::centredLeft, false);
            const juce::String caption = ! levelling ? "Gain the plug-in applied: output over input level (400 ms), less the pre-gain"
                                                     : "Gain the plug-in applied: output over its input level (400 ms); the voice levelling before it";
            g.drawText (caption + (limiter ? "; the limiter's reduction after it" : ""),
                        juce::Rectangle<int> (panels.gain.getX() + 6, panels.gain.getY() - 20, 900, 14), juce::Justification::centredLeft, false);
        }

        /** The curves, and the target over them as a dashed line where the axis shows it. */
        void drawCurves (juce::Graphics& g, const Panels& panels, const LoudnessCurves& curves, std::optional<double> target, const Scale& loudness,
                         const Scale& gain, double secondsPerPoint, double totalSeconds)
        {
            drawCurve (g, curves.beforeLufs, secondsPerPoint, totalSeconds, loudness, PlotColours::before);
            drawCurve (g, curves.afterLufs, secondsPerPoint, totalSeconds, loudness, PlotColours::after);

            // Over the curves, which lie on it where the target is reached.
            if (target.has_value() && *target <= loudnessTop && *target >= loudness.bottom)
            {
                g.setColour (PlotColours::target);
                const auto y = juce::roundToInt (loudness.yOf ((float) *target));
                drawDashedLine (g, panels.loudness.getX(), panels.loudness.getRight(), y - 1, 2, 10, 6);
            }

            drawCurve (g, curves.levellingDb, secondsPerPoint, totalSeconds, gain, PlotColours::levelling);
            drawCurve (g, curves.limiterDb, secondsPerPoint, totalSeconds, gain, PlotColours::limiter);
            drawCurve (g, curves.gainDb, secondsPerPoint, totalSeconds, gain, PlotColours::gain);
        }
    }

    namespace
    {
        // A picture's glyphs and the paths of its curves, with room to spare,
        // beside its pixels.
        constexpr size_t drawingBytesBesidePixels = (size_t) 12 << 20;

        /** The framework's drawing takes an allocation that failed for memory it
            got (the image's pixels, a path's edges): under a limit on address
            space (ulimit -v) a picture is refused, with std::bad_alloc, unless
            the process could map enough more now, once it is this picture's turn. */
        void requireRoomToDraw (int width, int height)
        {
            const auto drawingBytes = drawingBytesBesidePixels + (size_t) width * (size_t) height * 4;
            auto* room = ::mmap (nullptr, drawingBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

            if (room == MAP_FAILED)
                throw std::bad_alloc();

            ::munmap (room, drawingBytes);
        }
    }

    juce::Rectangle<int> loudnessPlotArea (int pictureWidth) { return Panels { pictureWidth }.loudness; }
    juce::Rectangle<int> gainPlotArea (int pictureWidth) { return Panels { pictureWidth }.gain; }

    int plotWidthFor (double seconds)
    {
        // Two pixels a second once that is wider than the standard picture (from about nine minutes),
        // so the phrases of an hour stay apart; no wider than an hour gives.
        constexpr auto pixelsPerSecond = 2.0, widestPanel = 7100.0;
        const auto panel = std::isfinite (seconds) ? juce::jlimit ((double) plotWidth - 100.0, widestPanel, seconds * pixelsPerSecond) : 0.0;
        return juce::jmax (plotWidth, 100 + (int) panel);
    }

    juce::Image drawLoudnessPlot (const LoudnessCurves& curves)
    {
        // The framework's typefaces, their glyph caches and its renderer's
        // caches are shared by the whole process and guarded by nothing, so
        // pictures are drawn one at a time, from whichever thread: every font
        // and graphics object made here is made and dropped under the lock.
        static std::mutex drawing;
        const std::lock_guard<std::mutex> oneAtATime (drawing);
        const auto points = juce::jmax (curves.beforeLufs.size(), curves.afterLufs.size(), curves.gainDb.size());
        const auto secondsPerPoint = std::isfinite (curves.secondsPerPoint) ? juce::jlimit (0.001, 60.0, curves.secondsPerPoint) : 0.1;
        const auto totalSeconds = (double) juce::jmax ((size_t) 1, points) * secondsPerPoint;
        const Panels panels { plotWidthFor (totalSeconds) };
        requireRoomToDraw (panels.width, plotHeight);

        juce::Image image (juce::Image::RGB, panels.width, plotHeight, true);
        juce::Graphics g (image);
        g.fillAll (zv::BG);
        const auto audible = hasSomethingToPlot (curves);
        const auto target = curves.targetLufs.has_value() && std::isfinite (*curves.targetLufs) ? curves.targetLufs : std::nullopt;
        drawTitleRow (g, panels, curves, target, audible);

        // The axis reaches further down for a target below it.
        const auto bottom = target.has_value() && *target >= lowestTarget
                                ? juce::jmin (loudnessBottom, std::floor ((float) *target / loudnessStep) * loudnessStep)
                                : loudnessBottom;
        const Scale loudness { loudnessTop, bottom, panels.loudness };
        const auto range = gainRangeFor (curves.gainDb, curves.levellingDb, curves.limiterDb);
        const Scale gain { range.high, range.low, panels.gain };

        drawPanels (g, panels, loudness, gain, range.step, totalSeconds, secondsPerPoint, ! curves.levellingDb.empty(), ! curves.limiterDb.empty());

        if (audible)
        {
            drawCurves (g, panels, curves, target, loudness, gain, secondsPerPoint, totalSeconds);
        }
        else
        {
            g.setColour (zv::LABEL);
            g.setFont (titleFont());
            g.drawText ("Silence: nothing to plot", panels.loudness, juce::Justification::centred, false);
        }

        drawPanelOutline (g, panels.loudness);
        drawPanelOutline (g, panels.gain);
        return image;
    }

    bool writeLoudnessPlot (const LoudnessCurves& curves, const juce::File& png, Replacing replacing, juce::String& error)
    {
        const auto folder = png.getParentDirectory();

        if (const auto why = whyFolderCannotTakeFiles (folder); why.isNotEmpty())
        {
            error = "Cannot write the plot " + png.getFullPathName() + ": the folder " + folder.getFullPathName() + ": " + why;
            return false;
        }

        if (png.isDirectory())
        {
            error = "Cannot write the plot " + png.getFullPathName() + ": it is a folder";
            return false;
        }

        if (existsAsNonFile (png))
        {
            error = "Cannot write the plot " + png.getFullPathName() + ": it is not a regular file";
            return false;
        }

        // Encoded in memory first, so replaceWithData writes it: it also
        // catches a disk that fills in the file stream's last buffer.
        juce::MemoryOutputStream encoded;
        juce::PNGImageFormat format;
        juce::String why = "the picture cannot be encoded";
        const auto written = format.writeImageToStream (drawLoudnessPlot (curves), encoded)
                             && replaceWithData (png, encoded.getData(), encoded.getDataSize(), replacing, why);

        if (! written)
        {
            error = "Cannot write the plot " + png.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }
}
