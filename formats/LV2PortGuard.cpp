#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "plugin/ProcessorCreationWatch.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// The LV2 module's entry points. They hand every call on to the framework's
// LV2 client, whose entry points the build renames, and keep a host that runs
// the plug-in before connecting its ports from crashing it: the client reads
// the audio and atom port buffers without checking them.
//
// The two atom ports are optional (the bundle says lv2:connectionOptional):
// a host that only routes audio, as a desktop's filter chain does, leaves
// them unconnected. The client then reads a private empty sequence and
// writes its messages into a private buffer nobody reads, so the plug-in
// processes with its current parameter values. A host that connects them
// gets exactly the client's own behaviour.

extern "C" const LV2_Descriptor* quorlinFrameworkLV2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* quorlinFrameworkLV2UIDescriptor (uint32_t index);

namespace
{
    // Two audio inputs and two audio outputs, then the control atom input
    // and output. The latency, free-wheeling and enabled ports after them are
    // optional, and the client copes with their absence.
    constexpr uint32_t numAudioPorts = 4;
    constexpr uint32_t firstAudioOutput = 2;
    constexpr uint32_t numAudioOutputs = 2;
    constexpr uint32_t atomInputPort = 4;
    constexpr uint32_t atomOutputPort = 5;

    // What the bundle asks of a host for the output port (rsz:minimumSize):
    // room for a message per parameter and more.
    constexpr size_t scratchOutputBytes = 16384;

    const LV2_Descriptor& framework()
    {
        return *quorlinFrameworkLV2Descriptor (0);
    }

    LV2_URID mapSequenceType (const LV2_Feature* const* features)
    {
        for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0 && (*feature)->data != nullptr)
            {
                const auto* map = static_cast<const LV2_URID_Map*> ((*feature)->data);
                return map->map (map->handle, LV2_ATOM__Sequence);
            }

        return 0;
    }

    // The first words of every instance, alike in every build of the module.
    // A host that finds two copies of the bundle (one in ~/.lv2, one
    // installed) describes the plug-in and its editor once, and may load the
    // editor from the other copy than the instance. Each copy has its own
    // framework, message thread and timers, so an editor must only ever be
    // made by the copy whose instance it shows: through the mark the editor
    // finds that copy. The first word cannot be an address, so an instance
    // of an older build (whose first word is one) is told apart.
    struct InstanceMark
    {
        static constexpr uint64_t expectedMagic = 0xa5517e0f1a0b2c01;

        uint64_t magic = expectedMagic;
        const LV2UI_Descriptor* (*editorDescriptor)() = nullptr;
    };

    const LV2UI_Descriptor* ownEditorDescriptor()
    {
        return lv2ui_descriptor (0);
    }

    struct GuardedInstance
    {
        GuardedInstance (LV2_Handle innerToUse, QuorlinProcessor* processorToUse, LV2_URID sequenceType)
            : inner (innerToUse), processor (processorToUse)
        {
            emptyInput.atom.size = sizeof (LV2_Atom_Sequence_Body);
            emptyInput.atom.type = sequenceType;
        }

        bool allAudioPortsConnected() const noexcept
        {
            for (auto* port : audioPorts)
                if (port == nullptr)
                    return false;

            return true;
        }

        // An unconnected atom port is given the private buffer in its place,
        // at once and whenever the host disconnects it again.
        void connectAtomPort (uint32_t port, void* data) noexcept
        {
            auto*& connected = port == atomInputPort ? atomInput : atomOutput;
            connected = data;

            void* buffer = data;

            if (buffer == nullptr)
                buffer = port == atomInputPort ? static_cast<void*> (&emptyInput) : scratchOutput.data();

            framework().connect_port (inner, port, buffer);
        }

        // Before every block, as a host does: the input holds no events and
        // the output offers its whole capacity.
        void prepareAtomBuffers() noexcept
        {
            if (atomInput == nullptr)
                emptyInput.atom.size = sizeof (LV2_Atom_Sequence_Body);

            if (atomOutput == nullptr)
            {
                auto* sequence = reinterpret_cast<LV2_Atom*> (scratchOutput.data());
                sequence->size = (uint32_t) (scratchOutputBytes - sizeof (LV2_Atom));
                sequence->type = 0;
            }
        }

        // First, where an editor of any copy reads it.
        InstanceMark mark { InstanceMark::expectedMagic, ownEditorDescriptor };
        LV2_Handle inner = nullptr;
        QuorlinProcessor* processor = nullptr;
        std::array<void*, numAudioPorts> audioPorts {};
        void* atomInput = nullptr;
        void* atomOutput = nullptr;
        LV2_Atom_Sequence emptyInput {};
        // 64-bit words: atoms are aligned to eight bytes.
        std::array<uint64_t, scratchOutputBytes / sizeof (uint64_t)> scratchOutput {};
    };

    GuardedInstance& guarded (LV2_Handle instance)
    {
        return *static_cast<GuardedInstance*> (instance);
    }

    const LV2_State_Interface* frameworkState()
    {
        return static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        const ProcessorCreationWatch watch;
        auto* inner = framework().instantiate (&framework(), sampleRate, bundlePath, features);

        if (inner == nullptr)
            return nullptr;

        auto* self = new GuardedInstance (inner, watch.created(), mapSequenceType (features));
        self->connectAtomPort (atomInputPort, nullptr);
        self->connectAtomPort (atomOutputPort, nullptr);
        return self;
    }

    void connectPort (LV2_Handle instance, uint32_t port, void* data)
    {
        auto& self = guarded (instance);

        if (port == atomInputPort || port == atomOutputPort)
        {
            self.connectAtomPort (port, data);
            return;
        }

        if (port < numAudioPorts)
            self.audioPorts[port] = data;

        framework().connect_port (self.inner, port, data);
    }

    // The framework's client prepares its processor only when the instance is
    // made. A host activates again after deactivating (a changed audio setup,
    // a plug-in switched back on), and the lookahead would then play what it
    // held from before: each activation has the processor start over before
    // its next block. Only a flag is set here, on whatever thread the host
    // activates from: the editor may be open on another one meanwhile,
    // reaching the processor through instance access, so the processor's
    // state is left to the audio thread alone.
    void activate (LV2_Handle instance)
    {
        auto& self = guarded (instance);

        if (self.processor != nullptr)
            startOverBeforeNextBlock (*self.processor);

        if (framework().activate != nullptr)
            framework().activate (self.inner);
    }

    void run (LV2_Handle instance, uint32_t sampleCount)
    {
        auto& self = guarded (instance);

        if (self.allAudioPortsConnected())
        {
            self.prepareAtomBuffers();
            framework().run (self.inner, sampleCount);
            return;
        }

        // Without its buffers the block cannot be processed: what the host
        // did connect of the outputs gets silence.
        for (uint32_t i = 0; i < numAudioOutputs; ++i)
            if (auto* output = static_cast<float*> (self.audioPorts[firstAudioOutput + i]))
                std::memset (output, 0, sizeof (float) * sampleCount);
    }

    void deactivate (LV2_Handle instance)
    {
        if (framework().deactivate != nullptr)
            framework().deactivate (guarded (instance).inner);
    }

    void cleanup (LV2_Handle instance)
    {
        auto* self = &guarded (instance);
        framework().cleanup (self->inner);
        delete self;
    }

    LV2_State_Status saveState (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                                uint32_t flags, const LV2_Feature* const* features)
    {
        return frameworkState()->save (guarded (instance).inner, store, handle, flags, features);
    }

    LV2_State_Status restoreState (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                   uint32_t flags, const LV2_Feature* const* features)
    {
        return frameworkState()->restore (guarded (instance).inner, retrieve, handle, flags, features);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface stateInterface { saveState, restoreState };

        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return frameworkState() != nullptr ? &stateInterface : nullptr;

        return framework().extension_data (uri);
    }

    // Every editor handle this module gives a host: the editor descriptor
    // that made it (the framework's, or another copy's) and that copy's
    // handle, to which every call on the editor is passed.
    struct EditorHandle
    {
        const LV2UI_Descriptor* maker = nullptr;
        LV2UI_Handle inner = nullptr;
    };

    EditorHandle& editorHandle (LV2UI_Handle handle)
    {
        return *static_cast<EditorHandle*> (handle);
    }

    template <typename Interface>
    const Interface* makersInterface (const EditorHandle& editor, const char* uri)
    {
        if (editor.maker->extension_data == nullptr)
            return nullptr;

        return static_cast<const Interface*> (editor.maker->extension_data (uri));
    }

    const void* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return (*feature)->data;

        return nullptr;
    }

    // The framework's editor needs the framework's own instance behind the
    // instance-access feature, whose data is the handle this module gave the
    // host.
    LV2UI_Handle instantiateFrameworkUI (const char* pluginUri, const char* bundlePath,
                                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                                         LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        const auto* frameworkUI = quorlinFrameworkLV2UIDescriptor (0);
        std::vector<LV2_Feature> copies;

        for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        {
            auto copy = **feature;

            if (std::strcmp (copy.URI, LV2_INSTANCE_ACCESS_URI) == 0 && copy.data != nullptr)
                copy.data = guarded (copy.data).inner;

            copies.push_back (copy);
        }

        std::vector<const LV2_Feature*> pointers;

        for (const auto& copy : copies)
            pointers.push_back (&copy);

        pointers.push_back (nullptr);

        return frameworkUI->instantiate (frameworkUI, pluginUri, bundlePath, writeFunction, controller, widget,
                                         pointers.data());
    }

    // The editor of this copy for an instance of this copy; for an instance of
    // another copy, that copy's own editor; none for an instance this module
    // cannot tell the maker of.
    LV2UI_Handle instantiateUI (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        const auto* instance = findFeature (features, LV2_INSTANCE_ACCESS_URI);

        if (instance == nullptr)
            return nullptr;

        const auto& mark = *static_cast<const InstanceMark*> (instance);

        if (mark.magic != InstanceMark::expectedMagic)
        {
            std::fprintf (stderr, "Quorlin: no editor for an instance of another, older copy of the plug-in "
                                  "(the bundle is installed twice)\n");
            return nullptr;
        }

        const auto* maker = mark.editorDescriptor == ownEditorDescriptor ? quorlinFrameworkLV2UIDescriptor (0)
                                                                         : mark.editorDescriptor();
        const auto inner = maker == quorlinFrameworkLV2UIDescriptor (0)
                               ? instantiateFrameworkUI (pluginUri, bundlePath, writeFunction, controller, widget, features)
                               : maker->instantiate (maker, pluginUri, bundlePath, writeFunction, controller, widget, features);

        if (inner == nullptr)
            return nullptr;

        return new EditorHandle { maker, inner };
    }

    void cleanupUI (LV2UI_Handle handle)
    {
        auto* editor = &editorHandle (handle);
        editor->maker->cleanup (editor->inner);
        delete editor;
    }

    void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        const auto& editor = editorHandle (handle);

        if (editor.maker->port_event != nullptr)
            editor.maker->port_event (editor.inner, port, size, protocol, buffer);
    }

    int idle (LV2UI_Handle handle)
    {
        const auto& editor = editorHandle (handle);
        const auto* makers = makersInterface<LV2UI_Idle_Interface> (editor, LV2_UI__idleInterface);
        return makers != nullptr ? makers->idle (editor.inner) : 0;
    }

    int resize (LV2UI_Feature_Handle handle, int width, int height)
    {
        const auto& editor = editorHandle (handle);
        const auto* makers = makersInterface<LV2UI_Resize> (editor, LV2_UI__resize);
        return makers != nullptr ? makers->ui_resize (editor.inner, width, height) : 1;
    }

    uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
    {
        const auto& editor = editorHandle (handle);
        const auto* makers = makersInterface<LV2_Options_Interface> (editor, LV2_OPTIONS__interface);
        return makers != nullptr ? makers->get (editor.inner, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
    }

    uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
    {
        const auto& editor = editorHandle (handle);
        const auto* makers = makersInterface<LV2_Options_Interface> (editor, LV2_OPTIONS__interface);
        return makers != nullptr ? makers->set (editor.inner, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
    }

    // The editor's interfaces, each passing the call on to the maker's own.
    const void* uiExtensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        static const LV2UI_Resize resizeInterface { nullptr, resize };
        static const LV2_Options_Interface optionsInterface { getOptions, setOptions };

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;

        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;

        const auto* frameworkUI = quorlinFrameworkLV2UIDescriptor (0);
        return frameworkUI->extension_data != nullptr ? frameworkUI->extension_data (uri) : nullptr;
    }
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || quorlinFrameworkLV2Descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { framework().URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* frameworkUI = quorlinFrameworkLV2UIDescriptor (index);

    if (index != 0 || frameworkUI == nullptr)
        return frameworkUI;

    static const LV2UI_Descriptor descriptor { frameworkUI->URI, instantiateUI, cleanupUI, portEvent,
                                               uiExtensionData };
    return &descriptor;
}
