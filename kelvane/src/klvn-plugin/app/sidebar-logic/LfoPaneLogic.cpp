/*
 * Turns actions in the LFO pane into changes of a ModulatorStorage record and the engine messages
 * that report them, and computes the point lists for the pane's plots. Functions that edit write
 * the caller's record first and then send either the whole record or one value addressed by its
 * byte offset in ModulatorStorage, so moving a member in that record changes what is sent. Preset
 * text must pass the checks and limits of unstreamModulatorPreset before loadPresetIntoSlot stores
 * and sends it. The plot functions run the modulation classes block by block on local state or on
 * an LFO lent by the caller, and send nothing.
 */
#include "sidebar-logic/LfoPaneLogic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/ModulationEnumNames.h"
#include "json_records/ModulatorStorageJson.h"
#include "modulation/modulators/CurveLFO.h"
#include "modulation/modulators/EnvLFO.h"
#include "modulation/modulators/StepLFO.h"
#include "nxa/basic_blocks/params/detail/NumberText.h"
#include "utils/MemberMetadata.h"

#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Json = tao::json::value;
using modulation::modulators::StepLFOStorage;
using Shape = ModulatorStorage::ModulatorShape;
using Trigger = ModulatorStorage::TriggerMode;

// Byte offset of step 0 within the whole record, not within the step storage. Both stepOffset and
// the range test in makeSafe build on it.
constexpr std::int64_t stepDataPosition{static_cast<std::int64_t>(
    offsetof(ModulatorStorage, stepLfoStorage) + offsetof(StepLFOStorage, data))};

// The value keeps its type V in the payload, so each caller must pair the message id with the
// matching type; the typed wrappers below exist to fix those pairs.
template <typename V>
void sendIndexed(EditorSends& sends, ClientToEngineMessageId id, bool forZone, int slot,
                 std::int64_t position, V value)
{
    sends.send(id, std::make_tuple(forZone, static_cast<std::uint64_t>(slot), position, value));
}

// Message 20: [forZone, slot, the whole record].
void sendFullModulator(EditorSends& sends, bool forZone, int slot, const ModulatorStorage& s)
{
    Json record = tao::json::empty_object;
    json::modulatorStorageToJson(record, s);
    sends.send(ClientToEngineMessageId::DoFullModStorageUpdateForGroupsOrZones,
               Json::array({forZone, static_cast<std::int64_t>(slot), record}));
}

// The enumeration name a preset gives, if any.
std::optional<std::string> enumName(const Json& record, const char* key)
{
    // An absent key is no error and gives none. A key that is present but has no "e" text makes
    // the lookup throw, which unstreamModulatorPreset turns into its error text.
    const auto* e = record.find(key);
    if (!e)
        return std::nullopt;
    return e->at("e").get_string();
}

// Every float member made finite (else its default) and held within its member's range: the
// steps within -1..1, the others within their descriptions' bounds.
void makeSafe(ModulatorStorage& s)
{
    const ModulatorStorage defaults{};
    // Members are reached by byte position and copied with memcpy, which avoids reading the record
    // through a float pointer of the wrong type.
    auto* bytes = reinterpret_cast<unsigned char*>(&s);
    const auto* defaultBytes = reinterpret_cast<const unsigned char*>(&defaults);
    const auto firstStep = static_cast<std::uint32_t>(stepDataPosition);
    // One past the last step's bytes, so the test below is inclusive at the start and exclusive at
    // the end.
    const auto pastSteps = firstStep + sizeof(float) * StepLFOStorage::stepCount;
    for (const auto& m : recordMembers<ModulatorStorage>())
    {
        if (m.kind != MemberKind::FLOAT || m.size != sizeof(float))
            continue;
        float v;
        std::memcpy(&v, bytes + m.position, sizeof v);
        // This must come before the clamping: std::clamp hands a NaN back unchanged, because every
        // comparison with it is false.
        if (!std::isfinite(v))
            std::memcpy(&v, defaultBytes + m.position, sizeof v);
        // Steps take the fixed range without a description lookup. Another member whose
        // description has an empty name is only made finite, since there are no bounds to hold it
        // to.
        if (m.position >= firstStep && m.position < pastSteps)
            v = std::clamp(v, -1.f, 1.f);
        else if (const auto& md =
                     memberMetaData<ModulatorStorage>(s, m.position | memberMetaDataQuietLookup);
                 !md.name.empty())
            v = std::clamp(v, md.minimum, md.maximum);
        std::memcpy(bytes + m.position, &v, sizeof v);
    }
}
} // namespace

std::string lfoTabKey(bool forZone)
{
    return forZone ? "multi.zone.lfo" : "multi.group.lfo";
}

std::array<std::string, 6> lfoTabNames(bool forZone)
{
    const std::string prefix = forZone ? "LFO " : "GLFO ";
    return {prefix + "1", prefix + "2", prefix + "3", prefix + "4", "MISC", "AUDIO"};
}

// A shape alone does not identify a choice: Triangle and Pulse share lpulse and differ only in the
// angle, 1 against 0. Code that looks for the current choice has to compare both.
const std::array<ShapeChoice, 8>& shapeChoices()
{
    static const std::array<ShapeChoice, 8> choices{{{"Sine", Shape::lsine, 0.f},
                                                     {"Triangle", Shape::lpulse, 1.f},
                                                     {"Saw", Shape::lstriramp, -1.f},
                                                     {"Pulse", Shape::lpulse, 0.f},
                                                     {"Smooth Noise", Shape::lnoise, 0.f},
                                                     {"S&H Noise", Shape::lshn, 0.f},
                                                     {"Step Sequencer", Shape::step, 0.f},
                                                     {"Envelope", Shape::lenv, 0.f}}};
    return choices;
}

// Two members change together, so the whole record goes out in one message and the engine is not
// sent the new shape with the old angle.
void chooseShape(ModulatorStorage& s, const ShapeChoice& choice, EditorSends& sends, bool forZone,
                 int slot)
{
    s.modulatorShape = choice.shape;
    s.curveLfoStorage.angle = choice.angle;
    sendFullModulator(sends, forZone, slot, s);
}

LfoSubPanel subPanelFor(const ModulatorStorage& s)
{
    // Tested before the shape, so a record marked inconsistent gets the Consistency panel whatever
    // shape it happens to hold.
    if (!s.modulatorShapeConsistent)
        return LfoSubPanel::Consistency;
    switch (s.modulatorShape)
    {
    case Shape::step:
        return LfoSubPanel::Step;
    case Shape::lenv:
        return LfoSubPanel::Envelope;
    case Shape::mseg:
        return LfoSubPanel::Mseg;
    default:
        return LfoSubPanel::Curve;
    }
}

// Acts only when the trigger is OneShot and the loop is on; then it clears the flag in the record,
// sends that one flag and returns true. A second call therefore returns false and sends nothing.
bool switchOffOneShotLoop(ModulatorStorage& s, EditorSends& sends, bool forZone, int slot)
{
    if (s.triggerMode != Trigger::OneShot || !s.envLfoStorage.loop)
        return false;
    s.envLfoStorage.loop = false;
    sendModStorageBool(
        sends, forZone, slot,
        static_cast<std::int64_t>(offsetof(ModulatorStorage, envLfoStorage) +
                                  offsetof(modulation::modulators::EnvLFOStorage, loop)),
        false);
    return true;
}

// A byte position in the record, for example step 3 lies three floats after step 0. The step is
// not range-checked, so callers keep it within 0 to stepCount - 1.
std::int64_t stepOffset(int step)
{
    return stepDataPosition + static_cast<std::int64_t>(sizeof(float)) * step;
}

// The stored repeat is held to 0 to stepCount, so it can bound loops over the step array: a repeat
// of -2 gives 0, and one above stepCount gives stepCount.
int usedStepCount(const ModulatorStorage& s)
{
    return std::clamp<int>(s.stepLfoStorage.repeat, 0, StepLFOStorage::stepCount);
}

// Sends only; the caller stores the value in its own record. The position is a byte offset in
// ModulatorStorage, such as stepOffset returns.
void sendModStorageFloat(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                         float value)
{
    sendIndexed(sends, ClientToEngineMessageId::UpdateZoneOrGroupModStorageFloatValue, forZone,
                slot, position, value);
}

void sendModStorageBool(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                        bool value)
{
    sendIndexed(sends, ClientToEngineMessageId::UpdateZoneOrGroupModStorageBoolValue, forZone, slot,
                position, value);
}

void sendModStorageInt16(EditorSends& sends, bool forZone, int slot, std::int64_t position,
                         std::int16_t value)
{
    sendIndexed(sends, ClientToEngineMessageId::UpdateZoneOrGroupModStorageInt16TValue, forZone,
                slot, position, value);
}

void sendModStorageBeginEdit(EditorSends& sends, bool forZone, int slot)
{
    // The slot travels as a signed 32-bit number here, whereas the single-value updates send it as
    // an unsigned 64-bit one.
    sends.send(ClientToEngineMessageId::BeginEdit,
               std::make_tuple(std::int32_t{5}, forZone, std::int32_t{slot}));
}

// Rotates the used steps by one place and leaves those past them alone. With four steps a, b, c, d
// a negative direction gives b, c, d, a; zero or a positive one gives d, a, b, c. Each used step
// is sent as its own message.
void rotateSteps(ModulatorStorage& s, int direction, EditorSends& sends, bool forZone, int slot)
{
    const int n = usedStepCount(s);
    if (n == 0)
        return;
    auto& data = s.stepLfoStorage.data;
    // Stores and sends in one go, so that no step can change in the record without the engine
    // being told.
    const auto write = [&](int i, float v)
    {
        data[static_cast<std::size_t>(i)] = v;
        sendModStorageFloat(sends, forZone, slot, stepOffset(i), v);
    };
    if (direction < 0)
    {
        // Steps 0 .. n - 2 take their right neighbours; the last takes the old first, so that
        // nothing past the used steps is read.
        const float first = data[0];
        for (int i = 0; i < n - 1; ++i)
            write(i, data[static_cast<std::size_t>(i + 1)]);
        write(n - 1, first);
    }
    else
    {
        // The last step is saved because the first write replaces it. The loop runs downwards so
        // that each step is read before it is overwritten; running upwards would copy step 0 into
        // all of them.
        const float last = data[static_cast<std::size_t>(n - 1)];
        for (int i = n - 1; i >= 1; --i)
            write(i, data[static_cast<std::size_t>(i - 1)]);
        write(0, last);
    }
}

float stepValueFromText(const std::string& text)
{
    // Infinities go to the nearer end, 1 or -1, and NaN fails both comparisons and becomes 0. A
    // finite 2.5 is held to 1.
    const double v = nxa::basic_blocks::params::detail::leadingNumberOrZero(text);
    if (!std::isfinite(v))
        return v > 0 ? 1.f : (v < 0 ? -1.f : 0.f);
    return static_cast<float>(std::clamp(v, -1.0, 1.0));
}

std::string stepTypeinText(float value)
{
    // Six decimals are the default for this format, so 0.5 becomes "0.500000". The minimum width
    // of 7 adds no padding to finite values, which already take at least eight characters.
    return fmt::format("{:7f}", value);
}

// Writes a two-element array, the versions object and then the record, which is the order
// unstreamModulatorPreset expects. Text is assigned last, so a failure leaves it empty and only
// the error is set.
PresetText streamModulatorPreset(const ModulatorStorage& s)
{
    PresetText out;
    try
    {
        Json record = tao::json::empty_object;
        json::modulatorStorageToJson(record, s);
        const Json versions{{"engineStreamVersion", presetEngineStreamVersion},
                            {"modulatorStreamVersion", std::uint64_t{1}}};
        out.text = tao::json::to_string(Json::array({versions, record}), 3);
    }
    catch (const std::exception& e)
    {
        out.error = e.what();
    }
    return out;
}

// Every check throws and the one handler at the end fills the error. Storage is assigned as the
// very last step, so callers can take its presence as success and never see a half-read record.
PresetRead unstreamModulatorPreset(std::string_view text)
{
    PresetRead out;
    try
    {
        // Tested before parsing, so that oversized text costs no parsing time or memory.
        if (text.size() > maximumPresetBytes)
            throw std::runtime_error(
                fmt::format("The preset is larger than {} bytes", maximumPresetBytes));
        const Json doc = tao::json::from_string(text);
        const auto& top = doc.get_array();
        if (top.size() != 2)
            throw std::runtime_error(fmt::format(
                "array size mismatch for type std::tuple<std::map<std::basic_string<char>, "
                "unsigned long long>, klvn::modulation::ModulatorStorage> -- expected 2 "
                "received {}",
                top.size()));
        // The versions only have to be numbers; their values do not influence how the record is
        // read.
        for (const auto& [key, value] : top[0].get_object())
            if (!value.is_number())
                throw std::runtime_error(
                    fmt::format("invalid json type '{}' for conversion to number",
                                tao::json::to_string(value.type())));
        // The call is made for its exception: it refuses a second element that is not an object
        // before the reader sees it.
        const auto& record = top[1];
        (void)record.get_object();
        ModulatorStorage s{};
        json::modulatorStorageFromJson(record, s);
        // A name the reader does not know reads as some default; refuse it instead.
        if (const auto shape = enumName(record, "modulatorShape");
            shape && *shape != json::modulatorShapeToName(s.modulatorShape))
            throw std::runtime_error("Unknown modulator shape '" + *shape + "'");
        // The same round trip as for the shape: the value read is turned back into a name and
        // compared with the text. A preset without the key skips the comparison.
        if (const auto trigger = enumName(record, "triggerMode");
            trigger && *trigger != json::modulatorTriggerModeToName(s.triggerMode))
            throw std::runtime_error("Unknown trigger mode '" + *trigger + "'");
        const auto shapeNumber = static_cast<int>(s.modulatorShape);
        const auto triggerNumber = static_cast<int>(s.triggerMode);
        if (shapeNumber < 0 || shapeNumber > 9 || triggerNumber < 0 || triggerNumber > 4)
            throw std::runtime_error("Modulator shape or trigger mode out of range");
        // A bad step count is refused here rather than clamped as in usedStepCount, and 0 is
        // refused too, although rotateSteps and stepPreviewPoints tolerate it.
        if (s.stepLfoStorage.repeat < 1 || s.stepLfoStorage.repeat > StepLFOStorage::stepCount)
            throw std::runtime_error(fmt::format("Step count {} outside 1 to {}",
                                                 s.stepLfoStorage.repeat,
                                                 StepLFOStorage::stepCount));
        // Floats out of range are corrected, not refused, so a preset with a step of 3 loads with
        // that step at 1.
        makeSafe(s);
        out.storage = s;
    }
    catch (const std::exception& e)
    {
        out.error = e.what();
    }
    return out;
}

// Adds the extension unless the file name already ends in it in any letter case: "Lead.KLMOD"
// stays, "Lead.klm" becomes "Lead.klm.klmod". Only the part after the last slash is examined, and
// a path with no file name comes back unchanged.
std::string presetPathFor(const std::string& chosenPath)
{
    const auto slash = chosenPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
    if (name.empty())
        return chosenPath;
    constexpr std::string_view ext{".klmod"};
    if (name.size() >= ext.size())
    {
        const auto tail = name.substr(name.size() - ext.size());
        // Only the path's characters are lowered, so ext itself must stay in lower case. The cast
        // is needed because tolower is undefined for negative char values.
        if (std::equal(tail.begin(), tail.end(), ext.begin(), ext.end(),
                       [](char a, char b)
                       { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return chosenPath;
    }
    return chosenPath + std::string{ext};
}

std::optional<std::string> loadPresetIntoSlot(std::string_view text, int tab,
                                              std::array<ModulatorStorage, numLfoSlots>& slots,
                                              EditorSends& sends, bool forZone)
{
    // None also means success, so a caller cannot tell from the result that a tab without a
    // modulator was ignored.
    if (!isModulatorTab(tab))
        return std::nullopt;
    auto read = unstreamModulatorPreset(text);
    // Returning here leaves both the slot and the engine as they were when the preset cannot be
    // read.
    if (!read.storage)
        return read.error;
    slots[static_cast<std::size_t>(tab)] = *read.storage;
    sendFullModulator(sends, forZone, tab, *read.storage);
    return std::nullopt;
}

PlotPoints curvePlotPoints(const ModulatorStorage& s, modulation::modulators::CurveLFO& lfo)
{
    static const modulation::modulators::TransportState transport{};
    const ModulatorStorage copy = s;
    lfo.bind(&copy, &transport);
    if (lfo.sampleRate != 48000.0)
        lfo.setSampleRate(48000.0);
    const auto& c = copy.curveLfoStorage;
    lfo.attack(copy.start_phase, c.delay, copy.modulatorShape);
    PlotPoints points;
    constexpr int blocks{6000};
    points.reserve(blocks);
    for (int n = 0; n < blocks; ++n)
    {
        lfo.process(copy.rate, c.deform, c.angle, c.delay, c.attack, c.release, false, c.unipolar,
                    true);
        points.emplace_back(static_cast<float>(n) / blocks, 0.5f - 0.45f * lfo.output);
    }
    // The LFO outlives this call but the copy does not, so the binding has to be dropped before
    // returning or it would dangle.
    lfo.bind(nullptr, nullptr);
    return points;
}

PlotPoints envelopePlotPoints(const ModulatorStorage& s)
{
    using Envelope = modulation::modulators::AdsrEnvelope<16>;
    const auto& e = s.envLfoStorage;
    modulation::modulators::EnvLFO lfo;
    lfo.setSampleRate(48000.0);
    auto& env = lfo.envelope;
    // Maps a 0 to 1 setting to seconds on an exponential curve: 0 gives about 0 s and 1 gives
    // about 25 s.
    const auto seconds = [](float x) {
        return static_cast<float>((std::exp(x * 9.4335641860962 + 0.6931471824646) - 2.0) / 1000.0);
    };
    const double total = static_cast<double>(seconds(e.delay)) + seconds(e.attack) +
                         seconds(e.hold) + seconds(e.decay) + seconds(e.release);
    // The gate is held through every stage except the release. Sustain has no length of its own,
    // so a third of the gated time is shown, at least 0.1 s, or none when looping. With 0.4 s
    // gated and 0.1 s of release, sustain is 0.133 s, the span with its 2 % margin 0.646 s, and
    // the gate ends at block 2476 of 3000.
    const double gated = total - seconds(e.release);
    const double sustainShown = e.loop ? 0.0 : std::max(gated / 3.0, 0.1);
    const double span = (total + sustainShown) * 1.02;
    const auto gateBlocks =
        static_cast<long long>(std::floor((gated + sustainShown) * 3000.0 / span));
    // The exponent is limited because with the loop on and all times at 0 the span is nearly zero
    // and its logarithm far below -15.
    const float speed = modulation::modulators::powerOfTwo(
        static_cast<float>(std::clamp(std::log2(span), -15.0, 17.0)));

    // The starting stage is set by hand. A delay shorter than zeroTime is skipped, and if the
    // attack is that short too, the envelope starts in hold at full output.
    env.phase = 0.f;
    env.output = 0.f;
    if (e.delay < Envelope::zeroTime)
    {
        env.stage = e.attack < Envelope::zeroTime ? Envelope::s_hold : Envelope::s_attack;
        env.output = e.attack < Envelope::zeroTime ? 1.f : 0.f;
        env.attackStart = 0.f;
    }
    else
    {
        env.stage = Envelope::s_delay;
        env.delayLevel = 0.f;
    }
    PlotPoints points;
    points.reserve(500);
    for (int j = 1; j < 3000; ++j)
    {
        env.processBlock(e.delay, e.attack, e.hold, e.decay, e.sustain, e.release, e.aShape,
                         e.dShape, e.rShape, j < gateBlocks, false, speed, false, 120.f);
        // Keeps every sixth block, which gives 499 points from x 0.002 to 0.998; full output is
        // drawn at y 0.02 and zero at 1.
        if (j % 6 == 0)
            points.emplace_back(static_cast<float>(j) / 3000.f, 1.f - 0.98f * env.output);
    }
    return points;
}

std::vector<std::pair<double, double>> stepPreviewPoints(const ModulatorStorage& s, int w, int h)
{
    std::vector<std::pair<double, double>> points;
    // The preview works on a copy so that the settings forced here, one-step rate, no tempo sync
    // and a bounded repeat, never reach the caller's record.
    ModulatorStorage copy = s;
    copy.stepLfoStorage.rateIsForSingleStep = true;
    copy.temposync = false;
    copy.stepLfoStorage.repeat = static_cast<std::int16_t>(usedStepCount(copy));
    const int n = copy.stepLfoStorage.repeat;
    if (n <= 0)
        return points;
    static const modulation::modulators::TransportState transport{};
    modulation::modulators::StepLFO lfo;
    lfo.setSampleRate(48000.0);
    constexpr float rate{3.f};
    lfo.assign(&copy.stepLfoStorage, rate, &transport, false);
    const long long c = 375LL * n;
    // Aims at about three points per pixel. With 16 steps and a width of 100, c is 6000 and d is
    // 20, giving 300 points. The inner maximum avoids dividing by zero for a zero width, the outer
    // one keeps d usable in the remainder below.
    const long long d = std::max<long long>(c / std::max(3 * w, 1), 1);
    const int g = std::max(n, 1);
    // The start phase becomes a step and a fraction: with 16 steps, 0.3 gives p = 4.8, so step 4
    // and 0.8 of the way through. Holding the phase below 1 keeps k at a used step.
    const double p = g * std::clamp(static_cast<double>(copy.start_phase), 0.0, 0.999999);
    const auto k = static_cast<long long>(std::floor(p));
    lfo.setPhase(static_cast<std::int32_t>(((k % g) + g) % g), p - static_cast<double>(k));
    const bool oneShot = copy.triggerMode == Trigger::OneShot;
    points.reserve(static_cast<std::size_t>(c / d + 1));
    for (long long i = 0; i < c; ++i)
    {
        lfo.process(rate, false, oneShot);
        // Scales to pixels with y downwards: an output of 1 lands on 0 and -1 on h.
        const double y = h / 2.0 - static_cast<double>(lfo.output) * h / 2.0;
        if (i == 0)
            points.emplace_back(0.0, y);
        else if (i % d == 0)
            points.emplace_back(
                static_cast<double>(w) * static_cast<double>(i) / static_cast<double>(c), y);
    }
    return points;
}
} // namespace klvn::ui::app::edit_screen
