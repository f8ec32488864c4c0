// The <control> and <effect> headers, the label tables, the default controller values and the
// effect buses of each output.
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/parser/AbslText.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"

#include <absl/strings/numbers.h>

#include <algorithm>

namespace sfz
{
namespace
{
// Shared by the controller values and the two transposition offsets. The effect output further
// down takes the clamping flags instead, because its result is used directly as an index into
// `effectBuses`.
constexpr std::uint32_t acceptBeyond = AcceptBelow | AcceptAbove;
constexpr OpcodeValueSpec<float> setCCSpec{0.0f, 0.0f, 127.0f, acceptBeyond | MidiRange};
constexpr OpcodeValueSpec<float> setHDCCSpec{0.0f, 0.0f, 1.0f, acceptBeyond};
constexpr OpcodeValueSpec<std::int32_t> noteOffsetSpec{0, -127, 127, acceptBeyond};
constexpr OpcodeValueSpec<std::int32_t> octaveOffsetSpec{0, -10, 10, acceptBeyond};
constexpr OpcodeValueSpec<bool> hintSpec{false, false, true, 0};
constexpr OpcodeValueSpec<std::int32_t> effectOutputSpec{0, 0, maxEffectOutput,
                                                         ClampLow | ClampHigh};
/// A send level in percent; outside 0..100 it is no send at all.
constexpr OpcodeValueSpec<float> effectGainSpec{0.0f, 0.0f, 100.0f, Percent};

/// Trimmed, with forward slashes only.
std::string controlPathValue(std::string_view value)
{
    std::string path{trimWhitespace(value)};
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The vector keeps the labels in the order their numbers first appeared, and the map gives each
// number its position there. A repeated number has its text replaced in place, so the stored
// positions stay right. Erasing or reordering entries in the vector would need the map rebuilt.
template <class Number>
void setLabel(std::vector<std::pair<Number, std::string>>& labels,
              std::map<int, std::size_t>& index, int number, std::string label)
{
    const auto it = index.find(number);
    if (it != index.end())
    {
        labels[it->second].second = std::move(label);
        return;
    }
    // The size is read before the label is appended, so it is the position the label is about to
    // take: with two labels stored, the third is indexed at 2.
    index.emplace(number, labels.size());
    labels.emplace_back(static_cast<Number>(number), std::move(label));
}

// Returns null when the number has no label. The pointer leads into the vector, so it must not be
// kept across a `setLabel` call, which may move the elements.
template <class Number>
const std::string* findLabel(const std::vector<std::pair<Number, std::string>>& labels,
                             const std::map<int, std::size_t>& index, int number)
{
    const auto it = index.find(number);
    return it != index.end() ? &labels[it->second].second : nullptr;
}

/// Bus 0 for "main" or no name, N for "fxN" with N 1..256; nothing otherwise.
std::optional<unsigned> effectBusNumber(std::string_view name)
{
    if (name.empty() || name == "main")
        return 0u;
    // At least one character must follow "fx". The number parser refuses trailing text, so "fx12"
    // gives 12 while "fx", "fx1a" and "fx0" give nothing; bus 0 is reachable under "main" or an
    // empty name.
    if (name.size() < 3 || name.substr(0, 2) != "fx")
        return std::nullopt;
    int number = 0;
    if (!absl::SimpleAtoi(toAbsl(name.substr(2)), &number) || number < 1 || number > maxEffectBuses)
        return std::nullopt;
    return static_cast<unsigned>(number);
}

// Builds a bus that already has the engine's current block size and sample rate. Callers choose
// the gain: 1 for the main bus of a new output, 0 for a bus created on demand, whose level then
// comes from its own opcodes.
std::unique_ptr<EffectBus> makeBus(float gainToMain, float sampleRate, int samplesPerBlock)
{
    auto bus = std::make_unique<EffectBus>();
    bus->setGainToMain(gainToMain);
    bus->setSamplesPerBlock(samplesPerBlock);
    bus->setSampleRate(static_cast<double>(sampleRate));
    bus->clear(static_cast<std::size_t>(samplesPerBlock));
    return bus;
}
} // namespace

// The result is a view into `text` and lives no longer than its storage; text made of blanks alone
// gives an empty view. For "  a b " the first kept index is 2 and the last is 4, so three
// characters remain.
std::string_view trimWhitespace(std::string_view text) noexcept
{
    constexpr std::string_view blanks{" \r\t\n\f\v"};
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void Synth::Impl::setCCLabel(int ccNumber, std::string label)
{
    setLabel(ccLabels, ccLabelIndex, ccNumber, std::move(label));
}

void Synth::Impl::setKeyLabel(int keyNumber, std::string label)
{
    setLabel(keyLabels, keyLabelIndex, keyNumber, std::move(label));
}

void Synth::Impl::setKeyswitchLabel(int swNumber, std::string label)
{
    setLabel(keyswitchLabels, keyswitchLabelIndex, swNumber, std::move(label));
}

const std::string* Synth::Impl::findCCLabel(int ccNumber) const
{
    return findLabel(ccLabels, ccLabelIndex, ccNumber);
}

const std::string* Synth::Impl::findKeyLabel(int keyNumber) const
{
    return findLabel(keyLabels, keyLabelIndex, keyNumber);
}

const std::string* Synth::Impl::findKeyswitchLabel(int swNumber) const
{
    return findLabel(keyswitchLabels, keyswitchLabelIndex, swNumber);
}

// The number must already be in range: `handleControlOpcodes` checks what the file says before it
// calls this.
void Synth::Impl::setDefaultCCValue(int ccNumber, float value)
{
    TAMSEL_SYNTH_ASSERT(ccNumber >= 0);
    TAMSEL_SYNTH_ASSERT(ccNumber < config::numCCs);
    defaultCCValues[static_cast<std::size_t>(ccNumber)] = value;
}

// Opcodes take effect one by one in file order, so a later duplicate replaces an earlier one, and
// `default_path` affects only the image paths that come after it.
void Synth::Impl::handleControlOpcodes(const std::vector<Opcode>& members)
{
    for (const Opcode& rawMember : members)
    {
        const Opcode member = rawMember.withCanonicalName(HeaderScope::Control);
        // The last number in the opcode name, or -1 when it has none. The range checks below turn
        // -1 away, so a numbered opcode without its number is skipped.
        const int number = member.parameters.empty() ? -1 : member.parameters.back();
        switch (member.patternHash)
        {
        case hashText("set_cc&"):
        case hashText("set_hdcc&"):
        {
            if (number < 0 || number >= config::numCCs)
                break;
            const float value =
                member.read(member.patternHash == hashText("set_cc&") ? setCCSpec : setHDCCSpec);
            setDefaultCCValue(number, value);
            // The default is stored on every load, but the live controller is moved only on a
            // fresh one. A reload thus leaves controllers where the player has put them.
            if (!reloading)
                resources.getMidiState().recordController(0, number, value);
            break;
        }
        case hashText("label_cc&"):
            if (number >= 0 && number <= config::numCCs)
                setCCLabel(number, member.value);
            break;
        case hashText("label_key&"):
            if (number >= 0 && number < config::numKeys)
                setKeyLabel(number, member.value);
            break;
        case hashText("default_path"):
            defaultPath = controlPathValue(member.value);
            synthLog(logging::Level::info)
                << "Changing default sample path to " << defaultPath << '\n';
            break;
        case hashText("image"):
            // Joined as plain strings with no separator added: "Images/" and "back.png" give
            // "Images/back.png".
            image = defaultPath + controlPathValue(member.value);
            break;
        case hashText("image_controls"):
            imageControls = defaultPath + controlPathValue(member.value);
            break;
        case hashText("note_offset"):
            noteOffset = member.read(noteOffsetSpec);
            break;
        case hashText("octave_offset"):
            octaveOffset = member.read(octaveOffsetSpec);
            break;
        case hashText("hint_ram_based"):
            resources.getFilePool().setWholeFilesInMemory(member.read(hintSpec));
            break;
        case hashText("hint_stealing"):
            // The match is exact, and an unknown word leaves the algorithm chosen before in place.
            if (member.value == "first")
                voiceManager.setStealingAlgorithm(0);
            else if (member.value == "oldest")
                voiceManager.setStealingAlgorithm(1);
            else if (member.value == "envelope_and_age")
                voiceManager.setStealingAlgorithm(2);
            else
                synthLog(logging::Level::warning)
                    << "Unsupported value for hint_stealing: " << member.value << '\n';
            break;
        case hashText("hint_sustain_cancels_release"):
            resources.getSynthConfig().sustainCancelsRelease = member.read(hintSpec);
            break;
        default:
            synthLog(logging::Level::warning)
                << "Unsupported control opcode: " << member.name << '\n';
            break;
        }
    }
}

// Works in two passes, since opcodes may come in any order: the first finds the output, which the
// second needs to pick the buses. The effect itself is built last, from the full list.
void Synth::Impl::handleEffectOpcodes(const std::vector<Opcode>& rawMembers)
{
    unsigned output = 0;
    std::vector<Opcode> members;
    members.reserve(rawMembers.size());
    for (const Opcode& rawMember : rawMembers)
    {
        if (rawMember.patternHash == hashText("output"))
            output = static_cast<unsigned>(rawMember.read(effectOutputSpec));
        members.push_back(rawMember.withCanonicalName(HeaderScope::Effect));
    }

    // The output needs its bus list before the loop below indexes it.
    ensureOutputBuses(output);

    std::string busName = "main";
    for (const Opcode& member : members)
    {
        const int number = member.parameters.empty() ? -1 : member.parameters.back();
        switch (member.patternHash)
        {
        case hashText("directtomain"):
        {
            auto& buses = effectBuses[output];
            if (buses.empty())
                buses.resize(1);
            if (!buses[0])
                buses[0] = makeBus(0.0f, sampleRate, samplesPerBlock);
            buses[0]->setGainToMain(member.read(effectGainSpec));
            break;
        }
        case hashText("bus"):
            busName = member.value;
            break;
        case hashText("fx&tomain"):
            if (number >= 1 && number <= maxEffectBuses)
                getOrCreateEffectBus(output, static_cast<unsigned>(number))
                    .setGainToMain(member.read(effectGainSpec));
            break;
        case hashText("fx&tomix"):
            if (number >= 1 && number <= maxEffectBuses)
                getOrCreateEffectBus(output, static_cast<unsigned>(number))
                    .setGainToMix(member.read(effectGainSpec));
            break;
        // Passed over without a warning, since the other opcodes are for the effect, which gets
        // the whole list from the factory call below.
        default:
            break;
        }
    }

    // Resolved after the loop because `bus` may stand anywhere in the header. An unknown name
    // drops the effect, but the gains set in the loop stay.
    const auto bus = effectBusNumber(busName);
    if (!bus)
    {
        synthLog(logging::Level::warning) << "Unsupported effect bus: " << busName << '\n';
        return;
    }

    auto effect = effectFactory.makeEffect(members);
    // The effect is set up before it is handed over: the move into the bus leaves this pointer
    // empty.
    effect->init(static_cast<double>(sampleRate));
    effect->setSamplesPerBlock(samplesPerBlock);
    getOrCreateEffectBus(output, *bus).addEffect(std::move(effect));
}

void Synth::Impl::ensureOutputBuses(unsigned output)
{
    // Outputs are added without gaps. With one output present, a request for output 2 adds outputs
    // 1 and 2, each with a main bus at gain 1.
    while (effectBuses.size() <= output)
    {
        auto& buses = effectBuses.emplace_back();
        buses.push_back(makeBus(1.0f, sampleRate, samplesPerBlock));
    }
}

// The output must exist already. Bus lists may have holes: asking for bus 3 when there is only bus
// 0 leaves slots 1 and 2 null, so code that walks a list has to test each entry. The returned bus
// sits on the heap and does not move when the list grows.
EffectBus& Synth::Impl::getOrCreateEffectBus(unsigned output, unsigned busIndex)
{
    TAMSEL_SYNTH_ASSERT(output < effectBuses.size());
    auto& buses = effectBuses[output];
    if (buses.size() <= busIndex)
        buses.resize(busIndex + 1);
    if (!buses[busIndex])
        buses[busIndex] = makeBus(0.0f, sampleRate, samplesPerBlock);
    return *buses[busIndex];
}
} // namespace sfz
