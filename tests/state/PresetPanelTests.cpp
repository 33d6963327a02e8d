#include "StateTestSupport.h"
#include "PixelChecks.h"

#include "editor/MessagePump.h"
#include "editor/ZVPresetPanel.h"
#include "helpers/TempHome.h"
#include "state/PresetFiles.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"

#include <sys/stat.h>

namespace StateTest
{
    namespace
    {
        const juce::Colour panelBackground { 0xff1e1e21 };
        const juce::Colour headerBackground { 0xff272729 };

        template <typename ChildType>
        ChildType& childOf (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
                if (auto* typed = dynamic_cast<ChildType*> (child))
                    return *typed;

            throw std::runtime_error ("child not found");
        }

        juce::String presetText (const juce::String& sensitivity)
        {
            return paramsDocument ("Parameters", param ("sensitivity", sensitivity));
        }

        /** A panel at the editor's size over a real preset folder in a temporary home. */
        struct PanelRig
        {
            explicit PanelRig (const juce::StringArray& userPresets = {}, const juce::StringArray& factoryNames = {})
            {
                folder = PresetFiles::defaultFolder();

                if (! userPresets.isEmpty())
                    folder.createDirectory();

                for (const auto& name : userPresets)
                    folder.getChildFile (name + ".preset").replaceWithText (presetText ("9"));

                panel.init (processor.apvts, folder, factoryNames);
                panel.setSize (200, 180);
            }

            int rowOf (const juce::String& name) const
            {
                const auto& rows = panel.getRows();

                for (int i = 0; i < rows.size(); ++i)
                    if (! rows[i].isHeader && rows[i].name == name)
                        return i;

                return -1;
            }

            void clickRow (int row)
            {
                auto& list = childOf<juce::ListBox> (panel);
                list.scrollToEnsureRowIsOnscreen (row);

                // The list's own row component under the row's centre, the one a
                // real click would reach.
                auto* rowComponent = list.getComponentAt (list.getRowPosition (row, true).getCentre());
                ASSERT_NE (rowComponent, nullptr) << "row " << row;
                ASSERT_NE (rowComponent, &list) << "row " << row;

                const auto now = juce::Time::getCurrentTime();
                const juce::Point<float> where { 20.0f, 10.0f };
                const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), where, {},
                                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                              juce::MouseInputSource::defaultTiltY, rowComponent, rowComponent, now, where, now, 1, false);
                rowComponent->mouseDown (event);
                rowComponent->mouseUp (event);
            }

            void save (const juce::String& typed)
            {
                childOf<juce::TextEditor> (panel).setText (typed);
                childOf<juce::TextButton> (panel).onClick();
            }

            juce::Image snapshot()
            {
                return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
            }

            TempHome home;
            QuorlinProcessor processor;
            juce::File folder;
            ZVPresetPanel panel;
        };
    }

    TEST (PresetPanel, RowsAreTheUserHeaderThenTheUserPresetsWithoutFactoryPresets)
    {
        PanelRig rig ({ "Warm", "Bright" });
        const auto& rows = rig.panel.getRows();

        ASSERT_EQ (rows.size(), 3);
        EXPECT_EQ (rig.panel.getNumRows(), 3);
        EXPECT_TRUE (rows[0].isHeader);
        EXPECT_EQ (rows[0].name, "USER");
        EXPECT_GE (rig.rowOf ("Warm"), 1);
        EXPECT_GE (rig.rowOf ("Bright"), 1);
        EXPECT_EQ (rig.panel.getSelectedRow(), -1);

        // The panel is its list's own model.
        auto* model = childOf<juce::ListBox> (rig.panel).getModel();
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->getNumRows(), 3);
    }

    TEST (PresetPanel, RefreshPicksUpNewFilesAndKeepsTheHighlightIndex)
    {
        PanelRig rig ({ "Warm" });
        rig.clickRow (1);
        EXPECT_EQ (rig.panel.getSelectedRow(), 1);

        rig.folder.getChildFile ("Warm.preset").deleteFile();
        rig.panel.refresh();
        EXPECT_EQ (rig.panel.getNumRows(), 1);
        EXPECT_EQ (rig.panel.getSelectedRow(), 1);
    }

    TEST (PresetPanel, HeaderClickChangesNothing)
    {
        PanelRig rig ({ "Warm" }, { "Factory One" });
        setValue (rig.processor.apvts, "sensitivity", 3.0f);

        rig.clickRow (0);
        EXPECT_EQ (rig.panel.getSelectedRow(), -1);

        rig.clickRow (rig.rowOf ("Warm"));
        const auto highlighted = rig.panel.getSelectedRow();
        setValue (rig.processor.apvts, "sensitivity", 3.0f);

        rig.clickRow (2); // the USER header, after one factory row
        EXPECT_EQ (rig.panel.getSelectedRow(), highlighted);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 3.0f);
    }

    TEST (PresetPanel, UserRowClickLoadsAndHighlightsEveryTime)
    {
        PanelRig rig ({ "Warm" });
        const auto row = rig.rowOf ("Warm");

        rig.clickRow (row);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 9.0f);
        EXPECT_EQ (rig.panel.getSelectedRow(), row);

        setValue (rig.processor.apvts, "sensitivity", 2.0f);
        rig.clickRow (row);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 9.0f);
        EXPECT_EQ (rig.panel.getSelectedRow(), row);
    }

    TEST (PresetPanel, RowWhoseFileIsGoneStillTakesTheHighlight)
    {
        PanelRig rig ({ "Warm" });
        rig.folder.getChildFile ("Warm.preset").deleteFile();
        setValue (rig.processor.apvts, "sensitivity", 2.0f);

        rig.clickRow (1);
        EXPECT_EQ (rig.panel.getSelectedRow(), 1);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 2.0f);
    }

    // What a user may find dropped into the folder: only regular, visible
    // files are rows, and a row whose file turned into something else since
    // the list was made is clicked without blocking or loading.
    TEST (PresetPanel, EntriesThatAreNotPresetFilesAreNeitherListedNorLoaded)
    {
        PanelRig rig ({ "Warm", "Pipe", "Zero", "Dir", "Huge" });
        const auto entry = [&rig] (const char* name) { return rig.folder.getChildFile (juce::String (name) + ".preset"); };

        for (const auto* name : { "Pipe", "Zero", "Dir", "Huge" })
            ASSERT_TRUE (entry (name).deleteFile());

        ASSERT_EQ (::mkfifo (entry ("Pipe").getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (entry ("Zero"), true));
        ASSERT_TRUE (entry ("Dir").createDirectory());
        ASSERT_TRUE (entry ("Huge").replaceWithText (presetText ("9") + juce::String::repeatedString (" ", (int) PresetFiles::maxUserFileBytes)));
        ASSERT_TRUE (rig.folder.getChildFile (".Warm.preset.1f2e3d").replaceWithText (presetText ("9")));
        ASSERT_TRUE (rig.folder.getChildFile (".Hidden.preset").replaceWithText (presetText ("9")));

        // Clicked through the rows listed before the folder changed.
        for (const auto* name : { "Pipe", "Zero", "Dir", "Huge" })
        {
            SCOPED_TRACE (name);
            setValue (rig.processor.apvts, "sensitivity", 2.0f);
            const auto row = rig.rowOf (name);
            ASSERT_GE (row, 1);
            rig.clickRow (row);
            EXPECT_EQ (rig.panel.getSelectedRow(), row);
            EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 2.0f);
        }

        rig.panel.refresh();
        juce::StringArray names;

        for (const auto& row : rig.panel.getRows())
            if (! row.isHeader)
                names.add (row.name);

        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "Huge", "Warm" }));

        rig.clickRow (rig.rowOf ("Warm"));
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 9.0f);
    }

    TEST (PresetPanel, KeyboardSelectionLoadsNothing)
    {
        PanelRig rig ({ "Warm", "Bright" });
        setValue (rig.processor.apvts, "sensitivity", 2.0f);
        auto& list = childOf<juce::ListBox> (rig.panel);

        list.selectRow (0);
        list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (list.getSelectedRow(), 1);
        EXPECT_EQ (rig.panel.getSelectedRow(), -1);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 2.0f);
    }

    TEST (PresetPanel, FactoryRowLoadsItsVstPreset)
    {
        PanelRig rig ({}, { "Factory One" });
        rig.folder.createDirectory();
        const auto xml = presetText ("4");
        juce::MemoryOutputStream container;
        container.write ("VST3 header ", 12);
        container.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        container.writeByte (0);
        rig.folder.getChildFile ("Factory One.vstpreset").replaceWithData (container.getData(), container.getDataSize());

        rig.clickRow (1);
        EXPECT_EQ (valueOf (rig.processor.apvts, "sensitivity"), 4.0f);
        EXPECT_EQ (rig.panel.getSelectedRow(), 1);
    }

    TEST (PresetPanel, SaveClearsRefreshesHighlightsAndScrolls)
    {
        juce::StringArray many;

        for (int i = 0; i < 12; ++i)
            many.add ("Preset " + juce::String (i));

        PanelRig rig (many);
        auto& list = childOf<juce::ListBox> (rig.panel);
        auto& nameBox = childOf<juce::TextEditor> (rig.panel);
        setValue (rig.processor.apvts, "sensitivity", 6.0f);

        rig.save ("  Warm  ");
        EXPECT_TRUE (rig.folder.getChildFile ("Warm.preset").existsAsFile());
        EXPECT_TRUE (nameBox.isEmpty());
        EXPECT_EQ (rig.panel.getNumRows(), 14);

        const auto row = rig.rowOf ("Warm");
        ASSERT_GE (row, 1);
        EXPECT_EQ (rig.panel.getSelectedRow(), row);

        const auto isOnScreen = [&list] (int r) {
            const auto position = list.getRowPosition (r, true);
            return position.getY() >= 0 && position.getBottom() <= list.getViewport()->getMaximumVisibleHeight();
        };
        EXPECT_TRUE (isOnScreen (row));

        // Saving over an existing name highlights that row again and brings it back into view.
        const auto far = row < 8 ? rig.panel.getNumRows() - 1 : 1;
        list.scrollToEnsureRowIsOnscreen (far);
        ASSERT_FALSE (isOnScreen (row));
        rig.clickRow (far);
        ASSERT_EQ (rig.panel.getSelectedRow(), far);

        rig.save ("Warm");
        EXPECT_EQ (rig.panel.getNumRows(), 14);
        EXPECT_EQ (rig.panel.getSelectedRow(), row);
        EXPECT_TRUE (isOnScreen (row));
    }

    TEST (PresetPanel, SaveCreatesTheFolderWithItsParents)
    {
        PanelRig rig;
        ASSERT_FALSE (rig.home.getFolder().getChildFile (".vst3").exists());

        rig.save ("Warm");
        EXPECT_TRUE (rig.home.getFolder().getChildFile (".vst3/presets/Ostravel/Quorlin/Warm.preset").existsAsFile());
        EXPECT_EQ (rig.panel.getSelectedRow(), 1);
    }

    TEST (PresetPanel, FailedWriteStillClearsAndRefreshesButHighlightsNothingNew)
    {
        PanelRig rig;

        // A plain file where the preset folder's first parent should be: no
        // folder can be made, so no preset can be written.
        ASSERT_TRUE (rig.home.getFolder().getChildFile (".vst3").replaceWithText ("in the way"));

        rig.save ("Warm");
        EXPECT_TRUE (childOf<juce::TextEditor> (rig.panel).isEmpty());
        EXPECT_EQ (rig.panel.getNumRows(), 1);
        EXPECT_EQ (rig.panel.getSelectedRow(), -1);
        EXPECT_FALSE (rig.folder.exists());
    }

    TEST (PresetPanel, RefusedNamesLeaveTheNameBoxAndTheFolderAlone)
    {
        PanelRig rig ({ "Warm" });
        rig.clickRow (1);

        juce::StringArray typedNames { "", "   ", "..", ".", "../../x", "a/b", "a\\b" };
        typedNames.add (juce::String::repeatedString ("n", 300));

        for (const auto& typed : typedNames)
        {
            rig.save (typed);
            EXPECT_EQ (childOf<juce::TextEditor> (rig.panel).getText(), typed);
            EXPECT_EQ (rig.panel.getSelectedRow(), 1) << "[" << typed << "]";
        }

        EXPECT_EQ (rig.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
        EXPECT_FALSE (rig.home.getFolder().getChildFile ("x.preset").exists());
        EXPECT_FALSE (rig.home.getFolder().getChildFile (".vst3/presets/x.preset").exists());
    }

    TEST (PresetPanel, ReturnInTheNameBoxDoesNotSave)
    {
        PanelRig rig;
        auto& nameBox = childOf<juce::TextEditor> (rig.panel);
        nameBox.setText ("Warm");

        EXPECT_FALSE (nameBox.isMultiLine());
        nameBox.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        // The text box reports Return through a posted message, so it has to
        // be delivered before anything a handler did could show.
        MessagePump::deliverPending();

        EXPECT_EQ (nameBox.getText(), "Warm");
        EXPECT_FALSE (rig.folder.exists());
    }

    TEST (PresetPanel, ChildrenAreStyledAndLaidOutAt200By180)
    {
        PanelRig rig;
        auto& list = childOf<juce::ListBox> (rig.panel);
        auto& nameBox = childOf<juce::TextEditor> (rig.panel);
        auto& button = childOf<juce::TextButton> (rig.panel);

        EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (8, 8, 184, 132));
        EXPECT_EQ (nameBox.getBounds(), juce::Rectangle<int> (8, 146, 128, 26));
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (140, 146, 52, 26));
        EXPECT_EQ (list.getRowHeight(), 22);
        EXPECT_EQ (list.getOutlineThickness(), 0);

        EXPECT_TRUE (list.isVisible() && nameBox.isVisible() && button.isVisible());
        EXPECT_EQ (button.getButtonText(), "SAVE");
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), zv::KNOB_ARC);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
        EXPECT_EQ (nameBox.getTextToShowWhenEmpty(), "New preset name...");
        EXPECT_EQ (nameBox.findColour (juce::TextEditor::textColourId), zv::VALUE);
        EXPECT_EQ (nameBox.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff16161a));
        EXPECT_EQ (nameBox.findColour (juce::TextEditor::outlineColourId), zv::BORDER);
        EXPECT_EQ (nameBox.findColour (juce::TextEditor::focusedOutlineColourId), zv::KNOB_ARC);
        EXPECT_EQ (nameBox.getPasswordCharacter(), 0);
    }

    TEST (PresetPanel, PaintsBackgroundBorderHeadersAndHighlight)
    {
        PanelRig rig ({ "Warm", "Bright" });
        const auto warm = rig.rowOf ("Warm");
        const auto bright = rig.rowOf ("Bright");
        rig.clickRow (warm);

        const auto image = rig.snapshot();
        ASSERT_EQ (image.getWidth(), 200);
        ASSERT_EQ (image.getHeight(), 180);

        const auto rowTop = [] (int row) { return 8 + 22 * row; };
        const auto highlight = panelBackground.overlaidWith (zv::KNOB_ARC.withAlpha (0.25f));
        const auto separator = panelBackground.overlaidWith (zv::BORDER.withAlpha (0.15f));

        EXPECT_TRUE (colourNear (image.getPixelAt (0, 90), zv::BORDER)) << "left border";
        EXPECT_TRUE (colourNear (image.getPixelAt (0, 2), zv::BORDER)) << "left border top";
        EXPECT_TRUE (colourNear (image.getPixelAt (0, 179), zv::BORDER)) << "left border bottom";
        EXPECT_TRUE (colourNear (image.getPixelAt (1, 90), panelBackground)) << "background beside the border";
        EXPECT_TRUE (colourNear (image.getPixelAt (196, 3), panelBackground)) << "background margin";
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 142), panelBackground)) << "gap above the name box";

        EXPECT_TRUE (colourNear (image.getPixelAt (180, rowTop (0) + 11), headerBackground)) << "the USER header";

        EXPECT_TRUE (colourNear (image.getPixelAt (180, rowTop (warm) + 5), highlight, 2)) << "selected row";
        EXPECT_TRUE (colourNear (image.getPixelAt (180, rowTop (bright) + 5), panelBackground)) << "other row";
        EXPECT_TRUE (colourNear (image.getPixelAt (180, rowTop (bright) + 21), separator, 2)) << "separator";
        EXPECT_TRUE (colourNear (image.getPixelAt (180, rowTop (3) + 5), panelBackground)) << "below the rows";

        // Header text is dim grey, user preset names are full LABEL grey.
        EXPECT_GT (countBrightPixels (image, { 8 + 14, rowTop (warm), 100, 22 }, 0x90), 0);
        EXPECT_EQ (countBrightPixels (image, { 8, rowTop (0), 184, 22 }, 0x90), 0);
    }

    TEST (PresetPanel, HighlightLeftPastTheEndShowsNothing)
    {
        PanelRig rig ({ "Warm", "Bright" });
        rig.clickRow (2);
        rig.folder.getChildFile ("Warm.preset").deleteFile();
        rig.folder.getChildFile ("Bright.preset").deleteFile();
        rig.panel.refresh();
        EXPECT_EQ (rig.panel.getSelectedRow(), 2);

        const auto image = rig.snapshot();

        for (const auto y : { 8 + 22 + 5, 8 + 44 + 5 })
            EXPECT_TRUE (colourNear (image.getPixelAt (180, y), panelBackground)) << "y " << y;
    }

    TEST (PresetPanel, LongNameIsShortenedWithAnEllipsis)
    {
        const juce::String longName ("A preset name far too long to fit into one row of the list");
        PanelRig rig { juce::StringArray (longName) };
        const auto row = rig.rowOf (longName);
        ASSERT_GE (row, 1);

        const auto render = [&] (auto&& paint) {
            juce::Image image (juce::Image::ARGB, 184, 22, true);
            juce::Graphics g (image);
            paint (g);
            return image;
        };

        const auto reference = [&] (bool ellipsis) {
            return render ([&] (juce::Graphics& g) {
                g.setColour (zv::LABEL);
                g.setFont (zvFont ("Arial", "Regular", 10.5f));
                g.drawText (longName, juce::Rectangle<float> (14.0f, 0.0f, 170.0f, 22.0f), juce::Justification::centredLeft, ellipsis);
                g.setColour (zv::BORDER.withAlpha (0.15f));
                g.fillRect (0, 21, 184, 1);
            });
        };

        const auto drawn = render ([&] (juce::Graphics& g) { rig.panel.paintListBoxItem (row, g, 184, 22, true); });

        const auto same = [] (const juce::Image& a, const juce::Image& b) {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;

            return true;
        };

        EXPECT_TRUE (same (drawn, reference (true)));
        EXPECT_FALSE (same (drawn, reference (false)));
    }
}
