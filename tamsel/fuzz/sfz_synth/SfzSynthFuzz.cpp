// Fuzz target: any bytes as the text of an instrument, loaded into one engine that lives across
// inputs (so every load also replaces, or reloads, the previous one). A load must never crash or
// read out of bounds, and must leave consistent state: every output that regions use has its
// bus list with a main bus, regions keep rising numbers, every dispatch list names only layers
// the engine holds, and every region's set is one of the engine's sets. Then the instrument is
// played: notes, pedals, controllers, bend and aftertouch, rendered into finite blocks.
#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkInvariants(const sfz::Synth::Impl& impl)
{
    require(impl.numOutputs >= 1);
    require(impl.effectBuses.size() >= impl.numOutputs);
    for (const auto& buses : impl.effectBuses)
        require(!buses.empty() && buses[0] != nullptr);

    std::unordered_set<const sfz::Layer*> layers;
    int previousId = -1;
    for (const auto& layer : impl.layers)
    {
        require(layer->getRegion().id > previousId);
        previousId = layer->getRegion().id;
        layers.insert(layer.get());
    }
    const auto checkList = [&](const sfz::Synth::Impl::LayerList& list)
    {
        for (const auto* layer : list)
            require(layers.count(layer) == 1);
    };
    for (const auto& list : impl.noteLayers)
        checkList(list);
    for (const auto& list : impl.controllerLayers)
        checkList(list);
    for (const auto& list : impl.lastKeyswitchLayers)
        checkList(list);
    for (const auto& list : impl.upKeyswitchLayers)
        checkList(list);
    for (const auto& list : impl.downKeyswitchLayers)
        checkList(list);
    checkList(impl.previousKeyswitchLayers);

    for (const auto& layer : impl.layers)
    {
        const sfz::RegionSet* parent = layer->getRegion().parent;
        if (parent == nullptr)
            continue;
        require(std::any_of(impl.regionSets.begin(), impl.regionSets.end(),
                            [&](const auto& set) { return set.get() == parent; }));
    }
}
void play(sfz::Synth& synth)
{
    constexpr std::size_t frames = 128;
    static float left[frames];
    static float right[frames];
    const auto render = [&]
    {
        synth.renderBlock(sfz::AudioSpan<float>({left, right}, frames));
        for (std::size_t i = 0; i < frames; ++i)
            require(std::isfinite(left[i]) && std::isfinite(right[i]));
    };
    const int keys[] = {0, 24, 36, 48, 60, 61, 64, 72, 84, 127};
    for (int key : keys)
        synth.noteOn(static_cast<int>(key % frames), key, 0.8f);
    synth.controllerChange(5, 64, 1.0f);
    synth.controllerChange(6, 1, 0.7f);
    synth.pitchBend(7, 0.5f);
    synth.channelAftertouch(8, 0.4f);
    synth.polyAftertouch(9, 60, 0.6f);
    render();
    for (int key : keys)
        synth.noteOff(3, key, 0.2f);
    synth.controllerChange(20, 64, 0.0f);
    for (int block = 0; block < 4; ++block)
        render();
    synth.allSoundOff();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sfz::Synth synth;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Alternate two paths so that loads and reloads both run.
    const bool firstPath = size == 0 || (data[0] & 1) == 0;
    synth.loadSfzString(firstPath ? "/virtual/fuzz/a.sfz" : "/virtual/fuzz/b.sfz", text);
    checkInvariants(synth.getImpl());
    play(synth);
    return 0;
}
