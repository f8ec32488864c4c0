#include "tamsel/region/Region.h"

#include "tamsel/region/RegionReading.h"
#include "tamsel/utility/Debug.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
std::atomic<std::uint32_t> Region::randomPhaseState{0};

namespace region_impl
{
template <typename Description>
bool extendList(std::vector<Description>& list, unsigned number, std::size_t initialRoom,
                unsigned limit)
{
    if (number == 0 || number > limit)
        return false;
    if (list.capacity() == 0)
        list.reserve(initialRoom);
    if (list.size() < number)
        list.resize(number);
    return true;
}

/// Controllers whose value belongs to the note: velocities, note number and gate, the random
/// and alternating values and the key steps.
bool isPerVoiceController(int cc)
{
    return (cc >= 131 && cc <= 137) || cc == 140 || cc == 141;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view stripBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// The key moved by `offset`, within 0..127 (summed in 64 bits: any offset is safe).
std::uint8_t shiftKey(int key, int offset)
{
    const std::int64_t sum = std::int64_t{key} + offset;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum, 0, 127));
}
} // namespace region_impl

bool extendIfNecessary(std::vector<FilterDescription>& filters, unsigned number)
{
    return region_impl::extendList(filters, number, 2, maxFiltersPerRegion);
}

bool extendIfNecessary(std::vector<EQDescription>& equalizers, unsigned number)
{
    return region_impl::extendList(equalizers, number, 3, maxEqualizersPerRegion);
}

Region::Region(int regionNumber, std::string_view defaultPath_)
    : id(regionNumber), defaultPath(defaultPath_)
{
    gainToEffect.reserve(5);
    gainToEffect.push_back(1.0f);
    amplitudeEG.release = 0.001f;
}

bool Region::parseOpcode(const Opcode& rawOpcode, bool cleanUp)
{
    using namespace region_reading;
    std::optional<Opcode> cleaned;
    if (cleanUp)
        cleaned = rawOpcode.withCanonicalName(HeaderScope::Region);
    const Opcode& opcode = cleaned ? *cleaned : rawOpcode;

    // Filter N and equaliser band N of a numbered opcode, made to exist first.
    auto filter = [&]() -> FilterDescription*
    {
        const unsigned number = familyNumber(opcode);
        return extendIfNecessary(filters, number) ? &filters[number - 1] : nullptr;
    };
    auto equalizer = [&]() -> EQDescription*
    {
        const unsigned number = familyNumber(opcode);
        return extendIfNecessary(equalizers, number) ? &equalizers[number - 1] : nullptr;
    };
    auto filterTarget = [&](ModId kind) -> std::optional<ModKey>
    {
        const unsigned number = familyNumber(opcode);
        if (!extendIfNecessary(filters, number))
            return std::nullopt;
        return ModKey(kind, id, static_cast<std::uint8_t>(number - 1));
    };
    auto equalizerTarget = [&](ModId kind) -> std::optional<ModKey>
    {
        const unsigned number = familyNumber(opcode);
        if (!extendIfNecessary(equalizers, number))
            return std::nullopt;
        return ModKey(kind, id, static_cast<std::uint8_t>(number - 1));
    };
    auto genericCc = [&](const FloatSpec& spec, const std::optional<ModKey>& target)
    { return target && processGenericCc(opcode, spec, *target); };

    switch (opcode.patternHash)
    {
    // Sample and playback
    case hashText("sample"):
    {
        const std::string_view text = region_impl::stripBlanks(opcode.value);
        if (text.empty())
            return true;
        std::string filename;
        if (text.front() == '*')
            filename = text;
        else
        {
            filename.reserve(defaultPath.size() + text.size());
            filename = defaultPath;
            for (char c : text)
                filename += c == '\\' ? '/' : c;
        }
        *sampleId = FileId(std::move(filename), sampleId->isReverse());
        return true;
    }
    case hashText("direction"):
        *sampleId = FileId(std::string(sampleId->filename()), opcode.value == "reverse");
        return true;
    case hashText("sample_quality"):
        sample_quality = opcode.read(I32Spec{2, 0, 10, reject});
        return true;
    case hashText("delay"):
        delay = opcode.read(FloatSpec{0, 0, 100, keep});
        return true;
    case hashText("delay_random"):
        delay_random = opcode.read(FloatSpec{0, 0, 100, keep});
        return true;
    case hashText("delay_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        delayCC[*cc] = opcode.read(FloatSpec{0, 0, 100, keep});
        return true;
    }
    case hashText("offset"):
        offset = opcode.read(I64Spec{0, 0, 2147483647, keep});
        return true;
    case hashText("offset_random"):
        offset_random = opcode.read(I64Spec{0, 0, 2147483647, keep});
        return true;
    case hashText("offset_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        offsetCC[*cc] = opcode.read(I64Spec{0, 0, 2147483647, keep});
        return true;
    }
    case hashText("end"):
        end = opcode.read(I64Spec{2147483647, 0, 2147483647, clamp});
        return true;
    case hashText("end_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        endCC[*cc] = opcode.read(I64Spec{0, -2147483647, 2147483647, keep});
        return true;
    }
    case hashText("count"):
        count = opcode.readOptional(U32Spec{0, 0, 4294967295u, clampHigh});
        loop_mode = LoopBehaviour::OneShot;
        return true;
    case hashText("loop_mode"):
        loop_mode = readLoopBehaviour(opcode.value);
        return true;
    case hashText("loop_start"):
        loop_range.low = opcode.read(I64Spec{0, 0, 2147483647, clampHigh});
        return true;
    case hashText("loop_end"):
        loop_range.high = opcode.read(I64Spec{2147483647, 0, 2147483647, clampHigh});
        return true;
    case hashText("loop_start_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        loopStartCC[*cc] = opcode.read(I64Spec{0, -2147483647, 2147483647, keep});
        return true;
    }
    case hashText("loop_end_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        loopEndCC[*cc] = opcode.read(I64Spec{0, -2147483647, 2147483647, keep});
        return true;
    }
    case hashText("loop_count"):
        loop_count = opcode.readOptional(U32Spec{0, 0, 4294967295u, clampHigh});
        return true;
    case hashText("loop_crossfade"):
        loop_crossfade = opcode.read(FloatSpec{0.001f, 0.001f, 1, clampLowKeepHigh});
        return true;

    // Oscillator
    case hashText("oscillator"):
        oscillator = readAutoOrBoolean(opcode.value).value_or(-1);
        return true;
    case hashText("oscillator_phase"):
    {
        const float phase = opcode.read(FloatSpec{0, -1000, 1000, keep});
        if (phase < 0)
            oscillator_phase = -1.0f;
        else // a phase too large to have a fraction (infinity among them) starts at 0
            oscillator_phase = std::isfinite(phase) ? phase - std::trunc(phase) : 0.0f;
        return true;
    }
    case hashText("oscillator_mode"):
        oscillator_mode = opcode.read(I32Spec{0, 0, 2, reject});
        return true;
    case hashText("oscillator_multi"):
        oscillator_multi = opcode.read(I32Spec{1, 1, 9, clamp});
        return true;
    case hashText("oscillator_detune"):
        oscillator_detune = opcode.read(FloatSpec{0, -12000, 12000, keep});
        return true;
    case hashText("oscillator_mod_depth"):
        oscillator_mod_depth = opcode.read(FloatSpec{0, 0, 10000, keep | Percent});
        return true;
    case hashText("oscillator_quality"):
        oscillator_quality = opcode.readOptional(I32Spec{1, 0, 3, reject});
        return true;

    // Grouping, polyphony and output
    case hashText("group"):
        group = opcode.read(I64Spec{0, -2147483647, 4294967295, reject});
        return true;
    case hashText("output"):
        output = opcode.read(U16Spec{0, 0, 15, clamp});
        return true;
    case hashText("off_by"):
        off_by = opcode.readOptional(I64Spec{0, -2147483647, 4294967295, reject});
        return true;
    case hashText("off_mode"):
        off_mode = readOffStyle(opcode.value).value_or(OffStyle::Fast);
        return true;
    case hashText("off_time"):
        off_mode = OffStyle::Time;
        off_time = opcode.read(FloatSpec{0.006f, 0, 100, keep});
        return true;
    case hashText("polyphony"):
        polyphony = opcode.read(I32Spec{256, 0, 256, clamp});
        return true;
    case hashText("note_polyphony"):
        note_polyphony = opcode.read(I32Spec{256, 1, 256, clamp});
        return true;
    case hashText("note_selfmask"):
        note_selfmask = readNoteSelfMask(opcode.value).value_or(NoteSelfMask::Mask);
        return true;
    case hashText("rt_dead"):
        rt_dead = readBoolean(opcode.value).value_or(false);
        return true;

    // Keys, velocities and conditions
    case hashText("lokey"):
        key_range.low = opcode.read(U8Spec{0, 0, 127, reject | note});
        return true;
    case hashText("hikey"):
    {
        const auto key = opcode.readOptional(U8Spec{127, 0, 127, reject | note});
        key_range.high = key.value_or(127);
        trigger_on_note = key.has_value();
        return true;
    }
    case hashText("key"):
    {
        const auto key = opcode.readOptional(U8Spec{60, 0, 127, reject | note});
        key_range = {key.value_or(60), key.value_or(60)};
        pitch_keycenter = key.value_or(60);
        trigger_on_note = key.has_value();
        return true;
    }
    case hashText("lovel"):
        vel_range.low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
        return true;
    case hashText("hivel"):
        vel_range.high = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
        return true;
    case hashText("lobend"):
        bend_range.low = opcode.read(FloatSpec{-8191, -8192, 8191, keep | BendRange});
        return true;
    case hashText("hibend"):
        bend_range.high = opcode.read(FloatSpec{8191, -8192, 8191, keep | BendRange});
        return true;
    case hashText("loprog"):
        program_range.low = opcode.read(U8Spec{0, 0, 127, reject});
        return true;
    case hashText("hiprog"):
        program_range.high = opcode.read(U8Spec{127, 0, 127, reject});
        return true;
    case hashText("lochanaft"):
        chanaft_range.low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
        return true;
    case hashText("hichanaft"):
        chanaft_range.high = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
        return true;
    case hashText("lopolyaft"):
        polyaft_range.low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
        return true;
    case hashText("hipolyaft"):
        polyaft_range.high = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
        return true;
    case hashText("lobpm"):
        bpm_range.low = opcode.read(FloatSpec{0, 0, 500, keep});
        return true;
    case hashText("hibpm"):
        bpm_range.high = opcode.read(FloatSpec{500, 0, 500, keep});
        return true;
    case hashText("lorand"):
        rand_range.low = opcode.read(FloatSpec{0, 0, 1, keep});
        return true;
    case hashText("hirand"):
        rand_range.high = opcode.read(FloatSpec{1, 0, 1, keep});
        return true;
    case hashText("lotimer"):
        timer_range.low = opcode.read(FloatSpec{0, 0, std::numeric_limits<float>::max(), reject});
        use_timer_range = use_timer_range || timer_range.low != 0.0f;
        return true;
    case hashText("hitimer"):
        timer_range.high = opcode.read(FloatSpec{std::numeric_limits<float>::max(), 0,
                                                 std::numeric_limits<float>::max(), reject});
        use_timer_range = use_timer_range || timer_range.high != std::numeric_limits<float>::max();
        return true;
    case hashText("locc&"):
    case hashText("hicc&"):
    case hashText("lohdcc&"):
    case hashText("hihdcc&"):
    case hashText("start_locc&"):
    case hashText("start_hicc&"):
    case hashText("start_lohdcc&"):
    case hashText("start_hihdcc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        const bool start = opcode.name.starts_with("start_");
        auto& range = start ? start_cc_range[*cc] : cc_range[*cc];
        switch (opcode.patternHash)
        {
        case hashText("locc&"):
        case hashText("start_locc&"):
            range.low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
            break;
        case hashText("hicc&"):
        case hashText("start_hicc&"):
            range.high = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
            break;
        case hashText("lohdcc&"):
        case hashText("start_lohdcc&"):
            range.low = opcode.read(FloatSpec{0, 0, 1, keep});
            break;
        default:
            range.high = opcode.read(FloatSpec{1, 0, 1, keep});
            break;
        }
        if (start)
            trigger_on_cc = true;
        return true;
    }
    case hashText("lochan"):
    case hashText("hichan"):
        return true;

    // Keyswitches
    case hashText("sw_last"):
        if (keyswitchRangeGiven)
            return true;
        sw_last = opcode.readOptional(U8Spec{60, 0, 127, reject | note});
        usesKeySwitches = sw_last.has_value();
        return true;
    case hashText("sw_lolast"):
    case hashText("sw_hilast"):
    {
        const auto key = opcode.read(U8Spec{60, 0, 127, reject | note});
        const bool low = opcode.patternHash == hashText("sw_lolast");
        (low ? keyswitchRange.low : keyswitchRange.high) = key;
        if (!keyswitchRangeGiven)
        {
            (low ? keyswitchRange.high : keyswitchRange.low) = key;
            keyswitchRangeGiven = true;
        }
        usesKeySwitches = true;
        sw_last.reset();
        return true;
    }
    case hashText("sw_up"):
        sw_up = opcode.readOptional(U8Spec{60, 0, 127, reject | note});
        return true;
    case hashText("sw_down"):
        sw_down = opcode.readOptional(U8Spec{60, 0, 127, reject | note});
        usesKeySwitches = sw_down.has_value();
        return true;
    case hashText("sw_previous"):
        sw_previous = opcode.readOptional(U8Spec{60, 0, 127, reject | note});
        usesPreviousKeySwitches = sw_previous.has_value();
        return true;
    case hashText("sw_default"):
        sw_default = opcode.read(U8Spec{60, 0, 127, reject | note});
        return true;
    case hashText("sw_label"):
        sw_label = opcode.value;
        return true;
    case hashText("sw_vel"):
        sw_vel = readSwitchVelocity(opcode.value).value_or(SwitchVelocity::Current);
        return true;
    case hashText("sw_lokey"):
    case hashText("sw_hikey"):
        return true;

    // Pedals, sequence and trigger
    case hashText("sustain_sw"):
        sustain_sw = readBoolean(opcode.value).value_or(true);
        return true;
    case hashText("sostenuto_sw"):
        sostenuto_sw = readBoolean(opcode.value).value_or(true);
        return true;
    case hashText("sustain_cc"):
        sustain_cc = opcode.read(U8Spec{64, 0, 127, reject});
        return true;
    case hashText("sostenuto_cc"):
        sostenuto_cc = opcode.read(U8Spec{66, 0, 127, reject});
        return true;
    case hashText("sustain_lo"):
        sustain_lo = opcode.read(FloatSpec{1, 0, 127, keep | MidiRange});
        return true;
    case hashText("sostenuto_lo"):
        sostenuto_lo = opcode.read(FloatSpec{1, 0, 127, keep | MidiRange});
        return true;
    case hashText("seq_length"):
        seq_length = opcode.read(U8Spec{1, 1, 100, reject});
        return true;
    case hashText("seq_position"):
        seq_position = opcode.read(U8Spec{1, 1, 100, reject});
        seqPositionGiven = true;
        return true;
    case hashText("trigger"):
        trigger = readTriggerKind(opcode.value).value_or(TriggerKind::Attack);
        return true;

    // Levels and stereo
    case hashText("volume"):
        volume = opcode.read(FloatSpec{0, -144, 48, keep});
        return true;
    case hashText("amplitude"):
        amplitude = opcode.read(FloatSpec{100, 0, 10000, keep | Percent});
        return true;
    case hashText("pan"):
        pan = opcode.read(FloatSpec{0, -100, 100, keep | Percent});
        return true;
    case hashText("width"):
        width = opcode.read(FloatSpec{100, -100, 100, keep | Percent});
        return true;
    case hashText("position"):
        position = opcode.read(FloatSpec{0, -100, 100, keep | Percent});
        return true;
    case hashText("amp_keycenter"):
        amp_keycenter = opcode.read(U8Spec{60, 0, 127, reject | note});
        return true;
    case hashText("amp_keytrack"):
        amp_keytrack = opcode.read(FloatSpec{0, -96, 12, keep});
        return true;
    case hashText("amp_veltrack"):
        amp_veltrack = opcode.read(FloatSpec{100, -100, 100, keep | Percent});
        return true;
    case hashText("amp_veltrack_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        ampVeltrackCC[*cc].modifier = opcode.read(FloatSpec{0, -100, 100, keep | Percent});
        return true;
    }
    case hashText("amp_veltrack_curvecc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        ampVeltrackCC[*cc].curve = opcode.read(curveSpec);
        return true;
    }
    case hashText("amp_velcurve_&"):
    {
        if (opcode.parameters.empty() || opcode.parameters.back() > 127)
            return false;
        velocityPoints.emplace_back(static_cast<std::uint8_t>(opcode.parameters.back()),
                                    opcode.read(FloatSpec{0, 0, 1, keep}));
        return true;
    }
    case hashText("amp_random"):
        amp_random = opcode.read(FloatSpec{0, -24, 24, keep});
        return true;
    case hashText("global_amplitude"):
        global_amplitude = opcode.read(FloatSpec{100, 0, 10000, keep | Percent});
        return true;
    case hashText("master_amplitude"):
        master_amplitude = opcode.read(FloatSpec{100, 0, 10000, keep | Percent});
        return true;
    case hashText("group_amplitude"):
        group_amplitude = opcode.read(FloatSpec{100, 0, 10000, keep | Percent});
        return true;
    case hashText("global_volume"):
        global_volume = opcode.read(FloatSpec{0, -144, 48, keep});
        return true;
    case hashText("master_volume"):
        master_volume = opcode.read(FloatSpec{0, -144, 48, keep});
        return true;
    case hashText("group_volume"):
        group_volume = opcode.read(FloatSpec{0, -144, 48, keep});
        return true;
    case hashText("rt_decay"):
        rt_decay = opcode.read(FloatSpec{0, 0, 200, clampLowKeepHigh});
        return true;
    case hashText("ampeg_depth"):
    case hashText("ampeg_veltodepth"):
        return true;

    // Crossfades
    case hashText("xfin_lokey"):
        xfin_key_range.low = opcode.read(U8Spec{0, 0, 127, reject | note});
        return true;
    case hashText("xfin_hikey"):
        xfin_key_range.high = opcode.read(U8Spec{0, 0, 127, reject | note});
        return true;
    case hashText("xfout_lokey"):
        xfout_key_range.low = opcode.read(U8Spec{127, 0, 127, reject | note});
        return true;
    case hashText("xfout_hikey"):
        xfout_key_range.high = opcode.read(U8Spec{127, 0, 127, reject | note});
        return true;
    case hashText("xfin_lovel"):
        xfin_vel_range.low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
        return true;
    case hashText("xfin_hivel"):
        xfin_vel_range.high = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange | MidiFillGap});
        return true;
    case hashText("xfout_lovel"):
        xfout_vel_range.low = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange});
        return true;
    case hashText("xfout_hivel"):
        xfout_vel_range.high = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
        return true;
    case hashText("xf_keycurve"):
        xf_keycurve = readXfadeCurve(opcode.value).value_or(XfadeCurve::Power);
        return true;
    case hashText("xf_velcurve"):
        xf_velcurve = readXfadeCurve(opcode.value).value_or(XfadeCurve::Power);
        return true;
    case hashText("xf_cccurve"):
        xf_cccurve = readXfadeCurve(opcode.value).value_or(XfadeCurve::Power);
        return true;
    case hashText("xfin_locc&"):
    case hashText("xfin_hicc&"):
    case hashText("xfout_locc&"):
    case hashText("xfout_hicc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        switch (opcode.patternHash)
        {
        case hashText("xfin_locc&"):
            xfin_cc_range[*cc].low = opcode.read(FloatSpec{0, 0, 127, keep | MidiRange});
            break;
        case hashText("xfin_hicc&"):
            xfin_cc_range[*cc].high =
                opcode.read(FloatSpec{0, 0, 127, keep | MidiRange | MidiFillGap});
            break;
        case hashText("xfout_locc&"):
            xfout_cc_range[*cc].low = opcode.read(FloatSpec{127, 0, 127, keep | MidiRange});
            break;
        default:
            xfout_cc_range[*cc].high =
                opcode.read(FloatSpec{127, 0, 127, keep | MidiRange | MidiFillGap});
            break;
        }
        return true;
    }

    // Pitch
    case hashText("pitch_keycenter"):
        if (opcode.value == "sample")
        {
            pitchKeycenterFromSample = true;
            return true;
        }
        pitchKeycenterFromSample = false;
        pitch_keycenter = opcode.read(U8Spec{60, 0, 127, reject | note});
        return true;
    case hashText("pitch_keytrack"):
        pitch_keytrack = opcode.read(FloatSpec{100, -1200, 1200, keep});
        return true;
    case hashText("pitch_random"):
        pitch_random = opcode.read(FloatSpec{0, -12000, 12000, keep});
        return true;
    case hashText("pitch_veltrack"):
        pitch_veltrack = opcode.read(FloatSpec{0, -12000, 12000, keep});
        return true;
    case hashText("pitch_veltrack_oncc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        pitchVeltrackCC[*cc].modifier = opcode.read(FloatSpec{0, -12000, 12000, keep});
        return true;
    }
    case hashText("pitch_veltrack_curvecc&"):
    {
        const auto cc = controllerNumber(opcode);
        if (!cc)
            return false;
        pitchVeltrackCC[*cc].curve = opcode.read(curveSpec);
        return true;
    }
    case hashText("transpose"):
        transpose = opcode.read(FloatSpec{0, -127, 127, keep});
        return true;
    case hashText("pitch"):
        pitch = opcode.read(FloatSpec{0, -2400, 2400, keep});
        return true;
    case hashText("bend_up"):
        bend_up = opcode.read(FloatSpec{200, -12000, 12000, keep});
        return true;
    case hashText("bend_down"):
        bend_down = opcode.read(FloatSpec{-200, -12000, 12000, keep});
        return true;
    case hashText("bend_step"):
        bend_step = opcode.read(FloatSpec{1, 1, 1200, clampLowKeepHigh});
        return true;
    case hashText("bend_smooth"):
        bend_smooth = opcode.read(U16Spec{0, 0, 100, AcceptAbove});
        return true;

    // Filters
    case hashText("cutoff&"):
        if (auto* f = filter())
        {
            f->cutoff = opcode.read(FloatSpec{0, 0, 20000, keep});
            return true;
        }
        return false;
    case hashText("resonance&"):
        if (auto* f = filter())
        {
            f->resonance = opcode.read(FloatSpec{0, 0, 96, keep});
            return true;
        }
        return false;
    case hashText("fil&_gain"):
        if (auto* f = filter())
        {
            f->gain = opcode.read(FloatSpec{0, -96, 96, keep});
            return true;
        }
        return false;
    case hashText("fil&_keytrack"):
        if (auto* f = filter())
        {
            f->keytrack = opcode.read(FloatSpec{0, 0, 1200, keep});
            return true;
        }
        return false;
    case hashText("fil&_keycenter"):
        if (auto* f = filter())
        {
            f->keycenter = opcode.read(U8Spec{60, 0, 127, reject | note});
            return true;
        }
        return false;
    case hashText("fil&_veltrack"):
        if (auto* f = filter())
        {
            f->veltrack = opcode.read(FloatSpec{0, -12000, 12000, keep});
            return true;
        }
        return false;
    case hashText("fil&_veltrack_oncc&"):
    case hashText("fil&_veltrack_curvecc&"):
    {
        auto* f = filter();
        const auto cc = controllerNumber(opcode);
        if (!f || !cc)
            return false;
        if (opcode.patternHash == hashText("fil&_veltrack_oncc&"))
            f->veltrackCC[*cc].modifier = opcode.read(FloatSpec{0, -12000, 12000, keep});
        else
            f->veltrackCC[*cc].curve = opcode.read(curveSpec);
        return true;
    }
    case hashText("fil&_random"):
        if (auto* f = filter())
        {
            f->random = opcode.read(FloatSpec{0, -12000, 12000, keep});
            return true;
        }
        return false;
    case hashText("fil&_type"):
        if (auto* f = filter())
        {
            f->type = readFilterShape(opcode.value).value_or(FilterShape::none);
            return true;
        }
        return false;

    // Equalisers
    case hashText("eq&_bw"):
        if (auto* eq = equalizer())
        {
            eq->bandwidth = opcode.read(FloatSpec{1, 0.001f, 4, keep});
            return true;
        }
        return false;
    case hashText("eq&_freq"):
        if (auto* eq = equalizer())
        {
            eq->frequency = opcode.read(FloatSpec{0, 0, 20000, keep});
            return true;
        }
        return false;
    case hashText("eq&_gain"):
        if (auto* eq = equalizer())
        {
            eq->gain = opcode.read(FloatSpec{0, -96, 96, keep});
            return true;
        }
        return false;
    case hashText("eq&_veltofreq"):
        if (auto* eq = equalizer())
        {
            eq->vel2frequency = opcode.read(FloatSpec{0, -30000, 30000, keep});
            return true;
        }
        return false;
    case hashText("eq&_veltogain"):
        if (auto* eq = equalizer())
        {
            eq->vel2gain = opcode.read(FloatSpec{0, -96, 96, keep});
            return true;
        }
        return false;
    case hashText("eq&_type"):
        if (auto* eq = equalizer())
        {
            eq->type = readEqShape(opcode.value).value_or(EqShape::None);
            return true;
        }
        return false;

    // Effect sends
    case hashText("effect&"):
    {
        const unsigned bus = familyNumber(opcode);
        if (bus >= 1 && bus <= 256)
        {
            if (gainToEffect.size() < bus + 1)
                gainToEffect.resize(bus + 1, 0.0f);
            gainToEffect[bus] = opcode.read(FloatSpec{0, 0, 100, reject | Percent});
        }
        return true;
    }

        // Controller modulations
        TAMSEL_CC_FORMS("amplitude")
            : return genericCc(FloatSpec{0, 0, 10000, keep | Percent},
                               ModKey(ModId::Amplitude, id));
        TAMSEL_CC_FORMS("pan")
            : return genericCc(FloatSpec{0, -200, 200, keep | Percent}, ModKey(ModId::Pan, id));
        TAMSEL_CC_FORMS("width")
            : return genericCc(FloatSpec{0, -200, 200, keep | Percent}, ModKey(ModId::Width, id));
        TAMSEL_CC_FORMS("position")
            : return genericCc(FloatSpec{0, -200, 200, keep | Percent},
                               ModKey(ModId::Position, id));
        TAMSEL_CC_FORMS("pitch")
            : return genericCc(FloatSpec{0, -12000, 12000, keep}, ModKey(ModId::Pitch, id));
        TAMSEL_CC_FORMS("volume")
            : return genericCc(FloatSpec{0, -144, 48, keep}, ModKey(ModId::Volume, id));
        TAMSEL_CC_FORMS("fil&_gain")
            : return genericCc(FloatSpec{0, -96, 96, keep}, filterTarget(ModId::FilGain));
        TAMSEL_CC_FORMS("cutoff&")
            : return genericCc(FloatSpec{0, -12000, 12000, keep}, filterTarget(ModId::FilCutoff));
        TAMSEL_CC_FORMS("resonance&")
            : return genericCc(FloatSpec{0, 0, 96, keep}, filterTarget(ModId::FilResonance));
        TAMSEL_CC_FORMS("eq&_gain")
            : return genericCc(FloatSpec{0, -96, 96, keep}, equalizerTarget(ModId::EqGain));
        TAMSEL_CC_FORMS("eq&_freq")
            : return genericCc(FloatSpec{0, -20000, 20000, keep},
                               equalizerTarget(ModId::EqFrequency));
        TAMSEL_CC_FORMS("eq&_bw")
            : return genericCc(FloatSpec{0, -4, 4, keep}, equalizerTarget(ModId::EqBandwidth));
        TAMSEL_CC_FORMS("oscillator_detune")
            : return genericCc(FloatSpec{0, -12000, 12000, keep},
                               ModKey(ModId::OscillatorDetune, id));
        TAMSEL_CC_FORMS("oscillator_mod_depth")
            : return genericCc(FloatSpec{0, 0, 10000, keep | Percent},
                               ModKey(ModId::OscillatorModDepth, id));
    case hashText("cutoff&_chanaft"):
    case hashText("cutoff&_polyaft"):
    {
        const auto target = filterTarget(ModId::FilCutoff);
        if (!target)
            return false;
        const ModKey source = opcode.patternHash == hashText("cutoff&_chanaft")
                                  ? ModKey(ModId::ChannelAftertouch, -1)
                                  : ModKey(ModId::PolyAftertouch, id);
        getOrCreateConnection(source, *target).sourceDepth =
            opcode.read(FloatSpec{0, -12000, 12000, keep});
        return true;
    }
    default:
        break;
    }

    // The envelope and LFO families, by the start of the name.
    const std::string_view name = opcode.name;
    if (name.size() > 5 && name.starts_with("ampeg_") && parseEGOpcode(opcode, amplitudeEG))
        return true;
    if (name.size() > 7 && name.starts_with("pitcheg_") && parseOptionalEGOpcode(opcode, pitchEG))
    {
        getOrCreateConnection(ModKey(ModId::PitchEG, id), ModKey(ModId::Pitch, id));
        return true;
    }
    if (name.size() > 5 && name.starts_with("fileg_") && parseOptionalEGOpcode(opcode, filterEG))
    {
        getOrCreateConnection(ModKey(ModId::FilEG, id), ModKey(ModId::FilCutoff, id, 0));
        return true;
    }
    if (name.size() > 6 && name.starts_with("amplfo_") &&
        parseOptionalLFOOpcode(opcode, amplitudeLFO))
    {
        getOrCreateConnection(ModKey(ModId::AmpLFO, id), ModKey(ModId::Volume, id));
        return true;
    }
    if (name.size() > 8 && name.starts_with("pitchlfo_") &&
        parseOptionalLFOOpcode(opcode, pitchLFO))
    {
        getOrCreateConnection(ModKey(ModId::PitchLFO, id), ModKey(ModId::Pitch, id));
        return true;
    }
    if (name.size() > 6 && name.starts_with("fillfo_") && parseOptionalLFOOpcode(opcode, filterLFO))
    {
        getOrCreateConnection(ModKey(ModId::FilLFO, id), ModKey(ModId::FilCutoff, id, 0));
        return true;
    }
    const std::string pattern = namePattern(name);
    if (pattern.size() > 4 && pattern.starts_with("lfo&_") && parseNumberedLFOOpcode(opcode))
        return true;
    if (pattern.size() >= 4 && pattern.starts_with("eg&_"))
        return parseFlexEGOpcode(opcode);
    return false;
}

Region::Connection& Region::getOrCreateConnection(const ModKey& source, const ModKey& target)
{
    for (auto& connection : connections)
    {
        if (connection.source == source && connection.target == target)
            return connection;
    }
    Connection& connection = connections.emplace_back();
    connection.source = source;
    connection.target = target;
    return connection;
}

const Region::Connection* Region::findCCConnection(int cc, const ModKey& target) const
{
    const bool perVoice = region_impl::isPerVoiceController(cc);
    for (const auto& connection : connections)
    {
        const ModKey& source = connection.source;
        const bool sourceMatches =
            perVoice ? source.id() == ModId::PerVoiceController && source.region() == id
                     : source.id() == ModId::Controller;
        if (sourceMatches && source.parameters().cc == cc && connection.target == target)
            return &connection;
    }
    return nullptr;
}

Region::Connection* Region::findCCConnection(int cc, const ModKey& target)
{
    return const_cast<Connection*>(std::as_const(*this).findCCConnection(cc, target));
}

std::optional<float> Region::ccModDepth(int cc, ModId target, std::uint8_t N, std::uint8_t X,
                                        std::uint8_t Y, std::uint8_t Z) const
{
    ModKey::Parameters parameters;
    parameters.N = N;
    parameters.X = X;
    parameters.Y = Y;
    parameters.Z = Z;
    if (const auto* connection =
            findCCConnection(cc, ModKey::withParameters(target, id, parameters)))
        return connection->sourceDepth;
    return std::nullopt;
}

std::optional<ModKey::Parameters> Region::ccModParameters(int cc, ModId target, std::uint8_t N,
                                                          std::uint8_t X, std::uint8_t Y,
                                                          std::uint8_t Z) const
{
    ModKey::Parameters parameters;
    parameters.N = N;
    parameters.X = X;
    parameters.Y = Y;
    parameters.Z = Z;
    if (const auto* connection =
            findCCConnection(cc, ModKey::withParameters(target, id, parameters)))
        return connection->source.parameters();
    return std::nullopt;
}

bool Region::processGenericCc(const Opcode& opcode, const OpcodeValueSpec<float>& spec,
                              const ModKey& target)
{
    using namespace region_reading;
    switch (opcode.kind)
    {
    case OpcodeKind::OnCc:
    case OpcodeKind::CurveCc:
    case OpcodeKind::StepCc:
    case OpcodeKind::SmoothCc:
        break;
    default:
        return false;
    }
    const auto cc = controllerNumber(opcode);
    if (!cc)
        return false;
    if (!target.isDefined())
        return true;

    Connection* connection = findCCConnection(*cc, target);
    if (connection == nullptr)
    {
        connection = &connections.emplace_back();
        connection->source = ModKey::createCC(static_cast<std::uint16_t>(*cc), 0, 0, 0.0f);
        connection->target = target;
    }
    ModKey::Parameters parameters = connection->source.parameters();
    switch (opcode.kind)
    {
    case OpcodeKind::OnCc:
        connection->sourceDepth = opcode.read(spec);
        break;
    case OpcodeKind::CurveCc:
        parameters.curve = opcode.read(curveSpec);
        break;
    case OpcodeKind::StepCc:
        parameters.step = spec.normalizeInput(opcode.read(FloatSpec{0, 0, 0, keep}));
        break;
    default:
        parameters.smooth = opcode.read(U16Spec{0, 0, 100, AcceptAbove});
        break;
    }
    connection->source = region_impl::isPerVoiceController(*cc)
                             ? ModKey::withParameters(ModId::PerVoiceController, id, parameters)
                             : ModKey::withParameters(ModId::Controller, -1, parameters);
    return true;
}

float Region::getBaseGain() const noexcept
{
    return global_amplitude * amplitude * master_amplitude * group_amplitude;
}

float Region::getBendInCents(float bend) const noexcept
{
    return bend > 0.0f ? bend * bend_up : -(bend * bend_down);
}

float Region::getPhase() const noexcept
{
    if (oscillator_phase >= 0.0f)
        return oscillator_phase;
    std::uint32_t state = randomPhaseState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = state * 1664525u + 1013904223u;
    while (!randomPhaseState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<float>(next) * 2.3278407e-10f + 0.0001f;
}

float Region::getGainToEffectBus(unsigned bus) const noexcept
{
    return bus < gainToEffect.size() ? gainToEffect[bus] : 0.0f;
}

void Region::offsetAllKeys(int offset) noexcept
{
    using region_impl::shiftKey;
    if (!(key_range.low == 0 && key_range.high == 127))
        key_range = {shiftKey(key_range.low, offset), shiftKey(key_range.high, offset)};
    pitch_keycenter = shiftKey(pitch_keycenter, offset);
    for (auto* key : {&sw_up, &sw_last, &sw_down, &sw_previous})
    {
        if (*key)
            *key = shiftKey(**key, offset);
    }
    if (!(xfin_key_range.low == 0 && xfin_key_range.high == 0))
        xfin_key_range = {shiftKey(xfin_key_range.low, offset),
                          shiftKey(xfin_key_range.high, offset)};
    if (!(xfout_key_range.low == 127 && xfout_key_range.high == 127))
        xfout_key_range = {shiftKey(xfout_key_range.low, offset),
                           shiftKey(xfout_key_range.high, offset)};
}
} // namespace sfz
