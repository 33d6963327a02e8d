/*
 * Acts as a small LV2 host for the tests: it maps URIs to numbers, loads the plug-in descriptions
 * with lilv, and runs an instance with its own buffers. On construction an instance hands its URID
 * map and options to the plug-in, connects its ports and activates it. Messages collect in pending
 * until run writes them into the input sequence and processes one block. State goes through lilv
 * as text or straight through the plug-in's state interface. The plug-in is given pointers into
 * the instance, so an instance must not move, and the world has to outlive it.
 */
#include "LV2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

//==============================================================================
UridMap::UridMap()
{
    // Both features carry the address of this object, so it has to stay where it was built while a
    // plug-in uses them. The lambdas capture nothing, which lets them serve as C callbacks.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*> (handle)->map (uri);
    };

    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*> (handle)->unmap (urid);
    };
}

LV2_URID UridMap::map (const std::string& uri)
{
    if (const auto found = ids.find (uri); found != ids.end())
        return found->second;

    // Each string has its own allocation, so pointers handed out by unmap stay valid when the
    // vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    // The size after the insertion is the new number: the first URI gets 1, and 0 is left free, as
    // LV2 reserves it for no URI.
    const auto urid = (LV2_URID) uris.size();
    ids.emplace (uri, urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    // Number 3 reads uris[2]. 0 and numbers not yet given out yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
LV2TestWorld::LV2TestWorld (const std::string& lv2Path, const std::string& coreBundle)
    : world (lilv_world_new())
{
    // The plug-in classes are defined in the LV2 core bundle, read here first.
    auto* core = lilv_new_file_uri (world, nullptr, (coreBundle + "/").c_str());
    // lilv takes a bundle by the URI of its folder, which has to end in a slash.
    lilv_world_load_bundle (world, core);
    lilv_node_free (core);

    auto* path = lilv_new_string (world, lv2Path.c_str());
    // Set before lilv_world_load_all, which searches this path; plug-ins installed elsewhere on
    // the machine stay out of the tests.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);
}

LV2TestWorld::~LV2TestWorld()
{
    lilv_world_free (world);
}

const LilvPlugin* LV2TestWorld::findPlugin (const std::string& uri) const
{
    auto* node = lilv_new_uri (world, uri.c_str());
    // The world owns the result, so the caller does not free it; null means that no such plug-in
    // was loaded.
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);

    // lilv reads a plug-in's data files when the plug-in is first asked
    // something; the statements the tests look up directly are in them.
    if (plugin != nullptr)
        lilv_node_free (lilv_plugin_get_name (plugin));

    return plugin;
}

std::vector<std::string> LV2TestWorld::objects (const std::string& subject, const std::string& predicate) const
{
    auto* s = lilv_new_uri (world, subject.c_str());
    auto* p = lilv_new_uri (world, predicate.c_str());
    auto* nodes = lilv_world_find_nodes (world, s, p, nullptr);
    std::vector<std::string> result;

    LILV_FOREACH (nodes, i, nodes)
    {
        const auto* node = lilv_nodes_get (nodes, i);
        result.emplace_back (lilv_node_is_uri (node) ? lilv_node_as_uri (node) : lilv_node_as_string (node));
    }

    lilv_nodes_free (nodes);
    lilv_node_free (p);
    lilv_node_free (s);
    return result;
}

bool LV2TestWorld::ask (const std::string& subject, const std::string& predicate, const std::string& object) const
{
    auto* s = lilv_new_uri (world, subject.c_str());
    auto* p = lilv_new_uri (world, predicate.c_str());
    // The object is taken as a URI, so a literal with the same text does not match.
    auto* o = lilv_new_uri (world, object.c_str());
    const auto result = lilv_world_ask (world, s, p, o);
    lilv_node_free (o);
    lilv_node_free (p);
    lilv_node_free (s);
    return result;
}

float LV2TestWorld::floatOf (const std::string& subject, const std::string& predicate, float fallback) const
{
    auto* s = lilv_new_uri (world, subject.c_str());
    auto* p = lilv_new_uri (world, predicate.c_str());
    auto* value = lilv_world_get (world, s, p, nullptr);
    // Turtle reads 10 as an integer and 10.0 as a decimal, so both kinds of node are accepted. A
    // missing value or another kind gives the fallback.
    const auto result = value != nullptr && lilv_node_is_float (value) ? lilv_node_as_float (value)
                        : value != nullptr && lilv_node_is_int (value) ? (float) lilv_node_as_int (value)
                                                                       : fallback;
    lilv_node_free (value);
    lilv_node_free (p);
    lilv_node_free (s);
    return result;
}

//==============================================================================
namespace
{
    // Size of each message buffer. The vectors hold uint64_t, 8192 of them, because atoms have to
    // be aligned to 8 bytes.
    constexpr size_t atomBufferBytes = 65536;

    struct StoredProperty
    {
        std::string key;
        std::string value;
        uint32_t type;
    };

    struct StateStore
    {
        UridMap& urids;
        std::vector<StoredProperty> properties;
    };
}

LV2TestInstance::LV2TestInstance (LV2TestWorld& w, const LilvPlugin* p, double sampleRate, int maxBlock)
    : world (w), plugin (p), maxBlockSize (maxBlock), blockLengthOption (maxBlock),
      atomIn (atomBufferBytes / sizeof (uint64_t)), atomOut (atomBufferBytes / sizeof (uint64_t))
{
    for (auto& channel : audioIn)
        channel.assign ((size_t) maxBlockSize, 0.0f);

    for (auto& channel : audioOut)
        channel.assign ((size_t) maxBlockSize, 0.0f);

    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                         urids.map (LV2_ATOM__Int), &blockLengthOption });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                         urids.map (LV2_ATOM__Int), &blockLengthOption });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    // Filled only now that options is complete, since push_back can move the array options.data()
    // points to.
    featureStore = { { LV2_URID__map, &urids.mapFeature },
                     { LV2_URID__unmap, &urids.unmapFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

    // Likewise, these pointers lead into featureStore, which must not change from here on.
    for (const auto& feature : featureStore)
        features.push_back (&feature);

    features.push_back (nullptr);

    lv2_atom_forge_init (&forge, &urids.mapFeature);

    // A missing plug-in or a failed instantiation leaves instance null; the destructor, activate
    // and deactivate allow for that.
    if (plugin == nullptr)
        return;

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
        return;

    connectAll();
    activate();
}

LV2TestInstance::~LV2TestInstance()
{
    if (instance != nullptr)
    {
        // LV2 pairs every activate with a deactivate before the instance is freed; the active flag
        // keeps a test's own call from being repeated here.
        deactivate();
        lilv_instance_free (instance);
    }
}

void LV2TestInstance::deactivate()
{
    if (instance != nullptr && active)
        lilv_instance_deactivate (instance);

    active = false;
}

void LV2TestInstance::activate()
{
    if (instance != nullptr && ! active)
        lilv_instance_activate (instance);

    active = instance != nullptr;
}

uint32_t LV2TestInstance::portIndex (const char* symbol) const
{
    auto* node = lilv_new_string (world.world, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
    lilv_node_free (node);
    return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
}

void LV2TestInstance::connect (const char* symbol, void* data)
{
    // The plug-in may use this address until the port is connected again, so data has to stay
    // valid that long; null leaves the port without a buffer.
    lilv_instance_connect_port (instance, portIndex (symbol), data);
}

void LV2TestInstance::connectAll()
{
    connect ("audio_in_1", audioIn[0].data());
    connect ("audio_in_2", audioIn[1].data());
    connect ("audio_out_1", audioOut[0].data());
    connect ("audio_out_2", audioOut[1].data());
    connect ("in", atomIn.data());
    connect ("out", atomOut.data());
    connect ("latency", &latencyValue);
    connect ("freeWheeling", &freeWheeling);
    connect ("enabled", &enabled);
}

void LV2TestInstance::queueParameters (const ParameterSettings& settings)
{
    for (const auto& [id, value] : settings)
        pending.push_back ({ parameterUri (id), PatchMessage::Value::floatValue, value });
}

void LV2TestInstance::queueMessage (const PatchMessage& message)
{
    pending.push_back (message);
}

std::string LV2TestInstance::parameterUri (const std::string& id) const
{
    return std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) + ":" + id;
}

void LV2TestInstance::prepareAtomBuffers()
{
    // Starts the buffer afresh, so a run without messages still shows the plug-in a valid, empty
    // sequence and not the last run's.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& message : pending)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (message.property));

        // Without a value the object holds the property alone; a key with nothing after it would
        // break the object's layout.
        if (message.kind != PatchMessage::Value::noValue)
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));

        switch (message.kind)
        {
            case PatchMessage::Value::floatValue: lv2_atom_forge_float (&forge, (float) message.value); break;
            case PatchMessage::Value::doubleValue: lv2_atom_forge_double (&forge, message.value); break;
            case PatchMessage::Value::intValue: lv2_atom_forge_int (&forge, (int32_t) message.value); break;
            case PatchMessage::Value::stringValue: lv2_atom_forge_string (&forge, "7", 1); break;
            case PatchMessage::Value::noValue: break;
        }

        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    // Each message is sent once, and a block of no frames uses it up too.
    pending.clear();

    // The output sequence's size tells the plug-in how much room it has.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    // Written before every run, because the plug-in may replace this header with that of its own
    // sequence. The size leaves out the 8 byte header: 65536 - 8 = 65528.
    out->atom.type = urids.map (LV2_ATOM__Chunk);
    out->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
}

void LV2TestInstance::run (int numFrames)
{
    // numFrames may not exceed maxBlockSize, the length of the audio buffers.
    prepareAtomBuffers();
    lilv_instance_run (instance, (uint32_t) numFrames);
}

std::vector<std::vector<float>> LV2TestInstance::render (const std::vector<std::vector<float>>& input, int blockSize)
{
    const auto length = input.front().size();
    std::vector<std::vector<float>> output (input.size(), std::vector<float> (length));

    // With 1000 samples and blocks of 512, the blocks are 512 and 488 long. blockSize has to be
    // above 0 and no larger than maxBlockSize. The plug-in's delay stays in the output.
    for (size_t pos = 0; pos < length; pos += (size_t) blockSize)
    {
        const auto count = std::min ((size_t) blockSize, length - pos);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            // A single input channel feeds both plug-in inputs.
            const auto& source = input[std::min (ch, input.size() - 1)];
            std::copy_n (source.begin() + (std::ptrdiff_t) pos, count, audioIn[ch].begin());
        }

        run ((int) count);

        for (size_t ch = 0; ch < output.size(); ++ch)
            std::copy_n (audioOut[ch].begin(), count, output[ch].begin() + (std::ptrdiff_t) pos);
    }

    return output;
}

std::string LV2TestInstance::saveState()
{
    // lilv asks here for the values of the control inputs. Any symbol but enabled gets
    // freeWheeling, the other control input connected above.
    const auto getValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
        auto& self = *static_cast<LV2TestInstance*> (user);
        *size = sizeof (float);
        *type = self.urids.map (LV2_ATOM__Float);
        return std::strcmp (symbol, "enabled") == 0 ? &self.enabled : &self.freeWheeling;
    };

    auto* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr,
                                                nullptr, getValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                features.data());

    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (world.world, &urids.mapFeature, &urids.unmapFeature, state,
                                       "urn:quorlin-tests:state", nullptr);
    std::string result (text != nullptr ? text : "");
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool LV2TestInstance::restoreState (const std::string& stateText)
{
    auto* state = lilv_state_new_from_string (world.world, &urids.mapFeature, stateText.c_str());

    if (state == nullptr)
        return false;

    // No setter is passed, so port values in the state are not applied. The call reports no
    // result: true means only that the text was read and handed over.
    lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
    lilv_state_free (state);
    return true;
}

std::string LV2TestInstance::savedStateString()
{
    const auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (interface == nullptr)
        return {};

    StateStore store { urids, {} };
    const auto storeProperty = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                   uint32_t type, uint32_t) -> LV2_State_Status {
        auto& self = *static_cast<StateStore*> (handle);
        // The value is copied, since its pointer need not last beyond this call.
        self.properties.push_back ({ self.urids.unmap (key), std::string (static_cast<const char*> (value), size), type });
        return LV2_STATE_SUCCESS;
    };

    interface->save (lilv_instance_get_handle (instance), storeProperty, &store, LV2_STATE_IS_POD, features.data());

    // The suffix has 12 characters, and the key has to be longer than that. The value is cut at
    // its first zero byte, which drops the terminator.
    for (const auto& property : store.properties)
        if (property.key.size() > 12 && property.key.compare (property.key.size() - 12, 12, ":StateString") == 0)
            return property.value.substr (0, property.value.find ('\0'));

    return {};
}

std::string LV2TestInstance::stateStringKey() const
{
    return std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) + ":StateString";
}

int LV2TestInstance::restoreProperties (const std::vector<StateProperty>& properties)
{
    const auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    // -1 lies outside the status values of LV2, which start at 0 for success.
    if (interface == nullptr)
        return -1;

    struct Retrieval
    {
        UridMap& urids;
        const std::vector<StateProperty>& properties;
    };

    Retrieval retrieval { urids, properties };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags) -> const void* {
        auto& self = *static_cast<Retrieval*> (handle);

        for (const auto& property : self.properties)
        {
            // Both sides go through the same map, so equal numbers mean equal URIs. The first of
            // several properties with one key wins.
            if (self.urids.map (property.key) == key)
            {
                *size = property.value.size();
                *type = self.urids.map (property.type);
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Points into the caller's vector, which outlives the restore call. The size
                // counts no terminator unless the value itself holds one.
                return property.value.data();
            }
        }

        return nullptr;
    };

    return interface->restore (lilv_instance_get_handle (instance), retrieve, &retrieval, 0, features.data());
}
