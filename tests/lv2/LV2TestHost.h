#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Plain URID map and unmap features, as a host keeps them. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

/** A lilv world that sees the LV2 core bundle, which defines the
    plug-in classes, and the bundles in one folder, as LV2_PATH names it. */
class LV2TestWorld
{
public:
    LV2TestWorld (const std::string& lv2Path, const std::string& coreBundle);
    ~LV2TestWorld();

    LV2TestWorld (const LV2TestWorld&) = delete;
    LV2TestWorld& operator= (const LV2TestWorld&) = delete;

    const LilvPlugin* findPlugin (const std::string& uri) const;

    /** The nodes of a statement (subject, predicate, ?), as URI or literal texts. */
    std::vector<std::string> objects (const std::string& subject, const std::string& predicate) const;
    bool ask (const std::string& subject, const std::string& predicate, const std::string& object) const;
    float floatOf (const std::string& subject, const std::string& predicate, float fallback) const;

    LilvWorld* world = nullptr;
};

/** One property of a state as the state extension hands it to a plug-in. */
struct StateProperty
{
    std::string key;
    std::string value;
    std::string type;
};

using ParameterSettings = std::vector<std::pair<std::string, float>>;

/** A patch:Set message as a careless host may write it: any property URI,
    a value of any atom type or none. */
struct PatchMessage
{
    enum class Value
    {
        floatValue,
        doubleValue,
        intValue,
        stringValue,
        noValue
    };

    std::string property;
    Value kind = Value::floatValue;
    double value = 0.0;
};

/** One instance of the plug-in with every feature it asks for, its ports
    connected to buffers of its own, driven block by block as a host does. */
class LV2TestInstance
{
public:
    LV2TestInstance (LV2TestWorld& world, const LilvPlugin* plugin, double sampleRate, int maxBlockSize);
    ~LV2TestInstance();

    LV2TestInstance (const LV2TestInstance&) = delete;
    LV2TestInstance& operator= (const LV2TestInstance&) = delete;

    bool isValid() const noexcept { return instance != nullptr; }

    /** Connects every port to its buffer (the constructor does it too). */
    void connectAll();
    void connect (const char* symbol, void* data);

    /** Sends the settings as patch:Set messages in the next block's control input. */
    void queueParameters (const ParameterSettings& settings);

    /** Sends the message as it stands in the next block's control input. */
    void queueMessage (const PatchMessage& message);

    /** The URI of one of the plug-in's parameters. */
    std::string parameterUri (const std::string& id) const;

    /** Runs one block over the first numFrames of the audio buffers. */
    void run (int numFrames);

    /** As a host switches the plug-in off and on again: the constructor
        activates it, the destructor deactivates it if it is active. */
    void deactivate();
    void activate();

    /** Renders planar audio (one vector per channel, 1 or 2) in blocks of the
        given size with a shorter last one; a mono input feeds both inputs and
        the left output is returned. */
    std::vector<std::vector<float>> render (const std::vector<std::vector<float>>& input, int blockSize);

    float latency() const noexcept { return latencyValue; }

    /** What an editor of the plug-in is given: the instance and the map. */
    LV2_Handle handle() const noexcept { return lilv_instance_get_handle (instance); }
    LV2_URID_Map* uridMap() noexcept { return &urids.mapFeature; }

    /** The state as a host saves it, in lilv's text form. */
    std::string saveState();
    /** Restores a state from lilv's text form; false when lilv cannot read it. */
    bool restoreState (const std::string& stateText);

    /** Hands these properties to the plug-in's state restore, as a host
        does that kept them itself; returns the plug-in's status. */
    int restoreProperties (const std::vector<StateProperty>& properties);

    /** The URI of the plug-in's own state string property. */
    std::string stateStringKey() const;

    /** The framework's state string as the state extension stored it. */
    std::string savedStateString();

    std::vector<float> audioIn[2], audioOut[2];
    float freeWheeling = 1.0f, enabled = 1.0f;

private:
    uint32_t portIndex (const char* symbol) const;
    void prepareAtomBuffers();

    LV2TestWorld& world;
    const LilvPlugin* plugin;
    UridMap urids;
    int maxBlockSize;
    int32_t blockLengthOption;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
    std::vector<uint64_t> atomIn, atomOut;
    LV2_Atom_Forge forge {};
    std::vector<PatchMessage> pending;
    float latencyValue = -1.0f;
    LilvInstance* instance = nullptr;
    bool active = false;
};
