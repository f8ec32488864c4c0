/*
 * Synth::Impl: every piece of engine state. The members are declared in the order in which they
 * must be destroyed last-first: the parser and the modulation generators go first, then the
 * resources with the file pool (which stops its threads and waits for its loads), the effect
 * buses, the dispatch lists, the region sets, the voices, the layers with their regions, the
 * labels and the remembered opcodes.
 *
 * The Impl is also the listener of its own parser: loading (SynthLoading.cpp) runs the parser,
 * the header dispatch (SynthHeaders.cpp) receives every block, the <control> and <effect>
 * handling (SynthControl.cpp) fills the instrument-wide values, and the end of loading
 * (SynthFinalize.cpp) turns the regions into playable layers.
 *
 * Same threading as Synth: one caller at a time under the plug-in's engine lock.
 */
#pragma once

#include "tamsel/Config.h"
#include "tamsel/effects/EffectBus.h"
#include "tamsel/effects/EffectFactory.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/parser/CanonicalOpcodeCache.h"
#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/Parser.h"
#include "tamsel/parser/ParserListener.h"
#include "tamsel/EngineResources.h"
#include "tamsel/modulation/sources/Sources.h"
#include "tamsel/voice/Voice.h"
#include "tamsel/voice/VoiceLanes.h"
#include "tamsel/voice/VoiceManager.h"
#include "tamsel/voice/VoiceTrigger.h"
#include "tamsel/region/RegionSet.h"
#include "tamsel/synth/Synth.h"

#include <absl/container/flat_hash_set.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfz
{
/// What the voices must be able to hold for the loaded instrument: the most filters, equaliser
/// bands, LFOs and flexible envelopes of any region, and whether any region has the optional
/// envelopes and LFOs.
struct SettingsPerVoice
{
    std::uint64_t maxFilters{0};
    std::uint64_t maxEQs{0};
    std::uint64_t maxLFOs{0};
    std::uint64_t maxFlexEGs{0};
    bool havePitchEG{false};
    bool haveFilterEG{false};
    bool haveAmplitudeLFO{false};
    bool havePitchLFO{false};
    bool haveFilterLFO{false};

    bool operator==(const SettingsPerVoice&) const = default;
};

/// The highest bus number of an output ("fx256").
inline constexpr int maxEffectBuses{256};
/// The highest output number that an <effect> header may name.
inline constexpr int maxEffectOutput{15};

struct Synth::Impl final : public ParserListener
{
    using LayerList = std::vector<Layer*>;
    template <class Number> using LabelList = std::vector<std::pair<Number, std::string>>;

    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Parser listener.
    void reportError(const TextSpan& span, const std::string& message) override;
    void reportWarning(const TextSpan& span, const std::string& message) override;
    void blockComplete(const std::string& header, const std::vector<Opcode>& opcodes) override;

    // Settings.
    void resetVoices(int numVoices);
    void applySettingsPerVoice();
    void resetDefaultCCValues();

    // Labels, controller defaults, <control> and <effect>.
    void setCCLabel(int ccNumber, std::string label);
    void setKeyLabel(int keyNumber, std::string label);
    void setKeyswitchLabel(int swNumber, std::string label);
    const std::string* findCCLabel(int ccNumber) const;
    const std::string* findKeyLabel(int keyNumber) const;
    const std::string* findKeyswitchLabel(int swNumber) const;
    void setDefaultCCValue(int ccNumber, float value);
    void handleControlOpcodes(const std::vector<Opcode>& members);
    void handleEffectOpcodes(const std::vector<Opcode>& members);
    void ensureOutputBuses(unsigned output);
    EffectBus& getOrCreateEffectBus(unsigned output, unsigned busIndex);

    // Loading.
    bool loadInstrument(const std::filesystem::path& path, std::optional<std::string_view> text);
    void prepareLoad(const std::filesystem::path& path);
    void clear();
    void finalizeLoad();

    // Header dispatch and region building.
    void startRegionSet(HeaderScope level);
    void handleGlobalOpcodes(const std::vector<Opcode>& members);
    void handleMasterOpcodes(const std::vector<Opcode>& members);
    void handleGroupOpcodes(const std::vector<Opcode>& members,
                            const std::vector<Opcode>& masterMembers);
    void buildRegion(const std::vector<Opcode>& regionOpcodes);
    /// Opcodes of an enclosing header, kept as written and in their canonical region form, which
    /// is worked out once per header rather than once per region.
    struct InheritedOpcodes
    {
        std::vector<Opcode> raw;
        std::vector<Opcode> canonical;
        void assign(const std::vector<Opcode>& opcodes, CanonicalOpcodeCache& names);
        void clear() noexcept;
    };
    void applyOpcodes(Region& region, const InheritedOpcodes& opcodes);
    void applyOpcode(Region& region, const Opcode& written, const Opcode& canonical);
    void handleSampleHeader(const std::vector<Opcode>& members);
    void setCurrentKeyswitchFrom(const Opcode& opcode);
    void setCurrentKeyswitch(int key) noexcept;
    /// note_offset + 12 * octave_offset of the <control> header.
    std::int64_t keyOffset() const noexcept;

    // End of loading.
    void finalizeRegions(absl::flat_hash_map<FileId, std::int64_t>& preloadOffsets);
    /// Takes the layers out of the layer list (where they left empty places), of the keyswitch
    /// lists and of their region sets, all in one pass over each list, and destroys them.
    void removeLayers(std::vector<std::unique_ptr<Layer>>& removed);
    void fileLayer(Layer& layer);
    /// Leaves in `regionControllers` every controller that a controller-keyed value of a region
    /// names (connections aside), which fillSlotSets takes over.
    void addDefaultControllerConnections(std::bitset<config::numCCs>& regionControllers);
    void setupModMatrix();
    void collectUsedCCsFromModulations(std::bitset<config::numCCs>& usedCCs) const;
    void fillSlotSets(const std::bitset<config::numCCs>& regionControllers);
    /// The files the last parse read, the top-level one included.
    std::vector<std::filesystem::path> includedFilePaths() const;

    // Note and controller dispatch. `ringHead` is the first voice of the sister ring that one
    // event builds (null before its first voice).
    void dispatchNoteOn(int delay, int noteNumber, float velocity) noexcept;
    void dispatchNoteOff(int delay, int noteNumber, float velocity) noexcept;
    /// Marks the controller changed, then as controllerToVoicesAndLayers.
    void applyController(int delay, int ccNumber, float value, int noteNumber) noexcept;
    /// Tells the voices, dispatches, then records the value (so the dispatch still sees the
    /// previous one).
    void controllerToVoicesAndLayers(int delay, int ccNumber, float value, int noteNumber) noexcept;
    void dispatchController(int delay, int ccNumber, float value, int noteNumber) noexcept;
    void startVoiceForLayer(Layer& layer, int delay, const VoiceTrigger& trigger,
                            Voice*& ringHead) noexcept;
    void releaseSustainHeldNotes(Layer& layer, int delay, Voice*& ringHead) noexcept;
    void releaseSostenutoHeldNotes(Layer& layer, int delay, Voice*& ringHead) noexcept;
    /// Starts a release voice per entry of `held` when the region may release, then empties it.
    void releaseHeldNotes(Layer& layer, std::vector<Layer::DelayedRelease>& held, int delay,
                          Voice*& ringHead) noexcept;
    /// Runs every voice's off-group check against `region`; a note-on voice turned off gets
    /// its note-off dispatch unless `suppressRelease`.
    void chokeVoicesForRegion(const Region& region, int delay, int number,
                              bool suppressRelease) noexcept;

    // ------------------------------------------------------------------------------------------
    // State, in destruction order last-first.
    std::uint32_t numGroups{0};
    std::uint32_t numMasters{0};
    std::size_t numEffectHeaders{0}; // of the load under way, for config::maxEffects
    std::uint32_t numOutputs{1};
    InheritedOpcodes globalOpcodes;
    InheritedOpcodes masterOpcodes;
    InheritedOpcodes groupOpcodes;
    LabelList<std::uint16_t> ccLabels;
    std::map<int, std::size_t> ccLabelIndex;
    LabelList<std::uint8_t> keyLabels;
    std::map<int, std::size_t> keyLabelIndex;
    std::bitset<config::numKeys> keySlots;
    std::bitset<config::numKeys> lastKeyswitchSlots;
    std::bitset<config::numKeys> pedalControllerSlots;
    LabelList<std::uint8_t> keyswitchLabels;
    std::map<int, std::size_t> keyswitchLabelIndex;
    std::uint8_t currentKeyswitch{0};
    bool hasCurrentKeyswitch{false};
    std::vector<std::string> unknownOpcodes;
    /// The same names, for look-up.
    absl::flat_hash_set<std::string> unknownOpcodeSet;
    /// Region spellings of the names met while loading; kept from load to load.
    CanonicalOpcodeCache regionNames;
    /// The opcode of a region being built, under its canonical name; reused between opcodes.
    Opcode canonicalScratch;
    std::vector<std::unique_ptr<Layer>> layers;
    VoiceManager voiceManager;
    /// The render's lanes: mono voices with one biquad filter finished four at a time.
    VoiceLanes voiceLanes;
    RegionSet* currentSet_{nullptr};
    std::vector<std::unique_ptr<RegionSet>> regionSets;
    std::array<LayerList, config::numKeys> lastKeyswitchLayers;
    std::array<LayerList, config::numKeys> downKeyswitchLayers;
    std::array<LayerList, config::numKeys> upKeyswitchLayers;
    LayerList previousKeyswitchLayers;
    std::array<LayerList, config::numKeys> noteLayers;
    std::array<LayerList, config::numCCs> controllerLayers;
    EffectFactory effectFactory;
    /// Per output: slot 0 the main bus, slot N the bus "fxN"; slots may be empty.
    std::vector<std::vector<std::unique_ptr<EffectBus>>> effectBuses;
    int samplesPerBlock{1024};
    float sampleRate{48000.0f};
    float volume{-7.35f};
    int numVoices{VoiceManager::defaultNumVoices};
    EngineResources resources;
    std::string rootPath;
    std::string defaultPath;
    std::string image;
    std::string imageControls;
    int noteOffset{0};
    int octaveOffset{0};
    std::unique_ptr<ControllerSource> controllerSource;
    std::unique_ptr<LFOSource> lfoSource;
    std::unique_ptr<FlexEnvelopeSource> flexEnvelopeSource;
    std::unique_ptr<ADSREnvelopeSource> adsrEnvelopeSource;
    std::unique_ptr<ChannelAftertouchSource> channelAftertouchSource;
    std::unique_ptr<PolyAftertouchSource> polyAftertouchSource;
    SettingsPerVoice settingsPerVoice;
    Parser parser;
    std::string lastLoadPath;
    std::optional<std::filesystem::file_time_type> instrumentModificationTime;
    bool reloading{false};
    std::array<float, config::numCCs> defaultCCValues{};
    std::bitset<config::numCCs> usedControllers;
    std::bitset<config::numCCs> changedControllers;
    std::bitset<config::numCCs> changedControllersLastCycle;
    BroadcastCallback broadcastCallback{nullptr};
    void* broadcastData{nullptr};
    bool playheadMoved{false};
    std::int64_t lastGarbageCollection{0};
    /// A block with non-finite samples was reported and no clean block came since.
    bool nonFiniteOutputReported{false};
};

/// The view without its leading and trailing blanks, carriage returns, tabs, line feeds, form
/// feeds and vertical tabs.
std::string_view trimWhitespace(std::string_view text) noexcept;

/// The bytes of base64 text (blanks, tabs and line breaks skipped, one or two '=' of padding at
/// the end); nothing at all for text that is not base64.
std::vector<unsigned char> decodeBase64(std::string_view text);
} // namespace sfz
