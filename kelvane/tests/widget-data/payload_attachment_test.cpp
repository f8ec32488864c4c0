// Payload attachments without an engine: the messages a widget's gestures send, the model path
// that sends nothing, tempo-synchronised and quantised values, typed entry, flags shown inverted,
// and the data cache's subscriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "connector_test_support.h"
#include "connectors/KLVNEditorDataCache.h"
#include "connectors/PayloadDataAttachment.h"

using namespace klvn;
using namespace klvn::ui::connectors;
using klvn::test::RecordingConnection;
using tao::json::value;

namespace
{
// Laid out like an output record: two floats, a flag and a 16-bit routing.
struct OutputRecord
{
    float amplitude{1.f};
    float pan{0.f};
    // Padding around the smaller members depends on the platform, so the tests take offsets with
    // offsetof and never write them as numbers.
    bool muted{false};
    std::int16_t routing{0};
};
using FloatAtt = PayloadDataAttachment<OutputRecord>;

// Sets only a name and a range. A text form, a sync length style or a display has to be added by
// the test that needs it.
ParamMetaData plain(float lo, float hi)
{
    ParamMetaData md;
    md.name = "Level";
    md.minimum = lo;
    md.maximum = hi;
    return md;
}

} // namespace

TEST(PayloadAttachment, OneGestureIsOneBracketAndTheModelSendsNothing)
{
    RecordingConnection editor;
    OutputRecord record;
    klvn::test::CountingListener listener; // outlives the attachment it listens to
    // The attachment is bound to the member itself, not to a copy: later checks read record.pan to
    // see what was set. The record is therefore declared first and outlives it.
    FloatAtt att(plain(0.f, 2.f), record.pan);
    // The updater is given the whole record besides the attachment, because its message identifies
    // the member by its offset from the record's start.
    att.onGuiValueChanged = makeUpdater<messages::UpdateZoneOutputFloatValue>(att, record, editor);
    configureBeginEdit<messages::UpdateZoneOutputFloatValue>(att, editor);
    EditGestureCallbacks widget;
    installEditHooks(widget, att, editor);

    // Press, five drags (one of which lands where the value already is), release.
    widget.onBeginEdit();
    // The second 0.2 equals the value already held, so five sets make four changes and four value
    // messages.
    for (const float v : {0.1f, 0.2f, 0.2f, 0.35f, 0.5f})
        att.setValueFromGUI(v);
    widget.onEndEdit();

    EXPECT_EQ(editor.ids(), (std::vector<std::int32_t>{12, 38, 38, 38, 38, 13}))
        << "one begin, one value per change, one end";
    // These values come from the configured begin. Without configureBeginEdit the message is {0,
    // true, -1}, as the next test shows.
    EXPECT_EQ(editor.sent.front().object, value::array({3, true, 0}));
    const auto offset = static_cast<std::int64_t>(offsetof(OutputRecord, pan));
    EXPECT_EQ(editor.sent[1].object, value::array({offset, 0.1f}));
    EXPECT_EQ(editor.sent[4].object, value::array({offset, 0.5f}));
    EXPECT_EQ(editor.sent.back().object, value(true));
    EXPECT_EQ(record.pan, 0.5f);
    // prevValue is the value before the last change, not the one from before the gesture: the step
    // from 0.35 to 0.5 leaves 0.35.
    EXPECT_EQ(att.prevValue, 0.35f);
    // One refresh at the begin plus four changes makes five; the repeated 0.2 adds none.
    EXPECT_EQ(editor.tooltipRefreshes, 5) << "at the begin and after each change";
    EXPECT_FALSE(editor.tooltipShown);

    // Added only now, so the count below covers the set from the model and not the earlier drags.
    att.addGUIDataListener(&listener);
    att.setValueFromModel(0.75f);
    EXPECT_EQ(editor.sent.size(), 6u) << "a set from the model sends nothing";
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(record.pan, 0.75f);

    // A NaN is a change; an editor that has gone hears nothing.
    att.setValueFromGUI(NAN);
    // NaN compares unequal to every value, itself included, so a test for inequality sees a change
    // and the seventh message goes out.
    EXPECT_EQ(editor.sent.size(), 7u);
    // The hooks and the updater still exist after this and are called below. They have to notice
    // that the editor is gone, and the count stays at seven.
    editor.endLifetime();
    widget.onBeginEdit();
    att.setValueFromGUI(0.25f);
    widget.onEndEdit();
    EXPECT_EQ(editor.sent.size(), 7u);
    EXPECT_EQ(record.pan, 0.25f) << "the copy still takes the value";
}

TEST(PayloadAttachment, WithoutASenderTheBeginIsTheDefaultOne)
{
    RecordingConnection editor;
    OutputRecord record;
    FloatAtt att(plain(0.f, 1.f), record.amplitude);
    EditGestureCallbacks widget;
    // Hooks are installed without configureBeginEdit, so the begin has no message type to take its
    // values from.
    installEditHooks(widget, att, editor);
    widget.onBeginEdit();
    EXPECT_EQ(editor.sent.at(0).id, 12);
    EXPECT_EQ(editor.sent.at(0).object, value::array({0, true, -1}));
    // The gesture is still open here. In the test above, the end has already hidden the tooltip.
    EXPECT_TRUE(editor.tooltipShown);
}

TEST(PayloadAttachment, TemposyncedAndQuantisedValuesSnap)
{
    OutputRecord record;
    auto md = plain(-10.f, 10.f);
    FloatAtt att(md, record.pan);
    bool synced = true;
    // Captures the flag by reference, so changing synced later switches the same attachment
    // between its two ways of snapping.
    att.temposyncTest = [&](const FloatAtt&) { return synced; };
    struct Case
    {
        float in, expected;
    };
    // Values are base-2 logarithms. The part above the next lower whole number snaps to 0,
    // log2(4/3) = 0.415 or log2(3/2) = 0.585. For example 2 + log2(1.3) = 2.379 goes to 2.415, and
    // -2.9 is -3 + 0.1, where 2^0.1 = 1.07 is nearest to 1, giving -3.
    const Case logCases[] = {
        {2.f + std::log2(1.3f), 2.f + std::log2(4.f / 3.f)},
        {2.f + std::log2(1.45f), 2.f + std::log2(1.5f)},
        {2.1f, 2.f},
        {-0.5f, -1.f + std::log2(1.5f)}, // fraction of -1 + 0.5: 2^0.5 = 1.414
        {-2.9f, -3.f},
    };
    for (const auto& c : logCases)
    {
        att.setValueFromGUI(c.in);
        EXPECT_NEAR(record.pan, c.expected, 1e-5f) << c.in;
    }
    att.description.syncLengthStyle = 1;
    // This style has steps of 1/32 between 0 and 1: 0.51 * 32 = 16.32 goes to step 16, and 0.52 *
    // 32 = 16.64 to step 17. The results for 7 and -1 stop at 1 and 0 although the metadata still
    // allows -10 to 10.
    const Case styleOne[] = {
        {0.5f, 0.5f}, {0.51f, 0.5f}, {0.52f, 17.f / 32.f}, {7.f, 1.f}, {-1.f, 0.f}};
    for (const auto& c : styleOne)
    {
        att.setValueFromGUI(c.in);
        EXPECT_FLOAT_EQ(record.pan, c.expected) << c.in;
    }

    // Tempo sync has to be off for the plain quantised path. The range is widened as well, so that
    // several steps of 12 fit into it.
    synced = false;
    att.description.syncLengthStyle = 0;
    att.description.minimum = -24.f;
    att.description.maximum = 24.f;
    // Octave steps without a quantisation of its own, never beyond the range.
    const Case quantised[] = {{7.f, 12.f}, {5.9f, 0.f},    {-6.f, -12.f},
                              {6.f, 12.f}, {-18.f, -24.f}, {40.f, 24.f}};
    // The nearest multiple of 12 is taken: 7 / 12 = 0.58 gives 12, and 5.9 / 12 = 0.49 gives 0.
    // Halves go away from zero, so 6 gives 12 and -18 gives -24. 40 is held at the maximum of 24.
    for (const auto& c : quantised)
    {
        att.setValueFromGUIQuantized(c.in);
        EXPECT_EQ(record.pan, c.expected) << c.in;
    }
}

TEST(PayloadAttachment, TypedNoteLengthsReadBackToTheShownLength)
{
    // A rate shown as its period (multiplier -1, logarithmic lengths) and a 33-step table: every
    // shown name, typed back, lands on the value it was shown for.
    OutputRecord record;
    auto rate = ParamMetaData().asLfoRate(-3, 4);
    rate.hasTextForm = true;
    // Starts from the same metadata and then differs in range and sync settings, so both kinds of
    // length go through one loop.
    auto table = rate.withBounds(0.f, 1.f);
    table.syncLengthStyle = 1;
    table.syncFactor = 1.f;
    table.syncFirstStepIsZero = true;
    // A plain length of x is 2^-x / 2 of a whole note, so 1 is a quarter. A dotted quarter is 3/8
    // and lies at log2(4/3) = 0.415; a quarter triplet is 1/6 and lies at 1 + log2(3/2) = 1.585.
    const float dotted = std::log2(4.f / 3.f), triplet = std::log2(1.5f);
    struct Case
    {
        const ParamMetaData* md;
        float value;
    };
    const Case cases[] = {
        {&rate, 0.f},        {&rate, 1.f},          {&rate, 3.f},        {&rate, -2.f},
        {&rate, dotted},     {&rate, 1.f + dotted}, {&rate, triplet},    {&rate, 2.f + triplet},
        {&table, 0.f},       {&table, 1.f / 32},    {&table, 16.f / 32}, {&table, 18.f / 32},
        {&table, 20.f / 32}, {&table, 24.f / 32},   {&table, 26.f / 32}, {&table, 31.f / 32},
        {&table, 1.f},       {&table, 2.f / 32},
    };
    for (const auto& c : cases)
    {
        record.pan = c.value;
        FloatAtt att(*c.md, record.pan);
        att.temposyncTest = [](const FloatAtt&) { return true; };
        // The text has to be taken while the record still holds the row's value, before the next
        // step overwrites it.
        const auto shown = att.getValueAsString();
        // Half a unit away is far outside the tolerance of 1e-5, so typing that changed nothing
        // could not pass.
        record.pan = 0.5f + c.value; // anything else
        EXPECT_TRUE(att.setValueAsString(shown)) << shown;
        EXPECT_NEAR(record.pan, c.value, 1e-5f) << "'" << shown << "'";
    }
}

TEST(PayloadAttachment, TypedTextWithAndWithoutATextForm)
{
    OutputRecord record;
    auto md = plain(-10.f, 10.f).withLinearDisplay("s", 1.f, 0.f);
    md.hasTextForm = true;
    FloatAtt att(md, record.pan);
    bool synced = true;
    att.temposyncTest = [&](const FloatAtt&) { return synced; };
    struct Case
    {
        const char* text;
        int style;                     // -1: not tempo-synced
        std::optional<float> expected; // empty: refused, value kept
    };
    const float dotted = std::log2(4.f / 3.f), triplet = std::log2(1.5f);
    // Traced for style 0, where x stands for 2^-x / 2 whole notes: "1/8." is 3/16, so 2^-x = 3/8
    // and x = 1.415. "3 whole notes" gives 2^-x = 6 and x = -2.585, which is -3 + 0.415, a dotted
    // length.
    const Case cases[] = {
        {"1/4", 0, 1.f},
        {"1/4 d", 0, dotted},
        {"1/4T", 0, 1.f + triplet},
        {"1/8.", 0, 1.f + dotted},
        {"whole note", 0, -1.f},
        {"3/8", 0, 0.f}, // no modifier typed: a half note
        {"3 whole notes", 0, -3.f + dotted},
        {"1/4", 1, 16.f / 32},
        {"1/8 TRIPLET", 1, 11.f / 32},
        {"2 whole triplets", 1, 23.f / 32},
        {"0", 1, 0.f},
        {"64/1", 1, 31.f / 32}, // beyond the table: its longest plain length
        {"-3", 0, -3.f},        // no note length: read as a plain value
        {"-1,5 s", -1, -1.5f},  // style -1: tempo sync off
        {"25", 0, 10.f},        // beyond the range: the nearest bound
        {"-1e30", 0, -10.f},
        {"quarter", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"nan", 0, std::nullopt},
    };
    for (const auto& c : cases)
    {
        synced = c.style >= 0;
        // -1 is only this table's mark for "not synced" and must not reach the metadata as a
        // style.
        att.description.syncLengthStyle = std::max(c.style, 0);
        // 9 is inside the range and is no row's expected result, so finding it afterwards means
        // the value was kept.
        record.pan = 9.f;
        EXPECT_EQ(att.setValueAsString(c.text), c.expected.has_value()) << c.text;
        EXPECT_NEAR(record.pan, c.expected.value_or(9.f), 1e-5f) << c.text << " style " << c.style;
    }

    // Without a text form: the override, else a decimal clamped into the range, never a failure.
    FloatAtt raw(plain(0.5f, 2.f), record.amplitude);
    EXPECT_TRUE(raw.setValueAsString("5"));
    EXPECT_EQ(record.amplitude, 2.f);
    EXPECT_TRUE(raw.setValueAsString("loud"));
    // Text that is no number still reports success and leaves the value at the lower bound of 0.5.
    EXPECT_EQ(record.amplitude, 0.5f);
    // The override answers for one word only. An empty result hands the text on to the decimal
    // reading.
    raw.stringToValueOverride = [](const std::string& s)
    { return s == "loud" ? std::optional(1.5f) : std::nullopt; };
    EXPECT_TRUE(raw.setValueAsString("loud"));
    EXPECT_EQ(record.amplitude, 1.5f);

    struct Polarity
    {
        float lo, hi;
        bool bipolar;
    };
    // Only the range that is symmetrical about zero counts as bipolar. -2 to 1 also crosses zero
    // and does not.
    for (const auto& p : {Polarity{-24, 24, true}, Polarity{0, 1, false}, Polarity{-1, 0, false},
                          Polarity{-2, 1, false}})
        EXPECT_EQ(FloatAtt(plain(p.lo, p.hi), record.pan).isBipolar(), p.bipolar) << p.lo;
}

TEST(PayloadAttachment, FrequenciesOfferTheirNoteNameAsAlternateText)
{
    OutputRecord record;
    auto md = ParamMetaData().withPowerOfTwoDisplay(440, 1, "Hz").withBounds(-5, 5);
    md.featureBits |= ParamMetaData::ACCEPTS_NOTE_NAMES;
    md.hasTextForm = true;
    // The display is 440 * 2^x Hz, so 1 is 880 Hz, the note A5. The 0.5 below is about 622 Hz, six
    // semitones above 440 Hz, which is D#5.
    record.pan = 1.f;
    FloatAtt att(md, record.pan);
    EXPECT_EQ(att.getAlternateValueAsString(), "A5");
    record.pan = 0.5f;
    EXPECT_EQ(att.getAlternateValueAsString(), "~D#5");
    // The note-name bit is still set, so this shows that the bit alone is not enough.
    md.hasTextForm = false;
    EXPECT_EQ(FloatAtt(md, record.pan).getAlternateValueAsString(), std::nullopt);
}

TEST(DiscreteAttachment, EverySetSendsAndTypedEntryMayBeRelative)
{
    RecordingConnection editor;
    OutputRecord record;
    record.routing = 60;
    DiscretePayloadDataAttachment<OutputRecord, std::int16_t> att(plain(0.f, 127.f),
                                                                  record.routing);
    att.onGuiValueChanged = makeUpdater<messages::UpdateZoneOutputInt16TValue>(att, record, editor);
    // 60 is already the stored value. The float attachment drops such a set, while this one sends
    // a message for both calls.
    att.setValueFromGUI(60);
    att.setValueFromGUI(60);
    EXPECT_EQ(editor.ids(), (std::vector<std::int32_t>{39, 39})) << "changed or not";
    const auto offset = static_cast<std::int64_t>(offsetof(OutputRecord, routing));
    EXPECT_EQ(editor.sent[0].object, value::array({offset, 60}));

    int modeSeen = -1;
    // The mode has to be captured while the step runs, because it is back at 0 once the entry has
    // finished.
    att.andThenOnGui([&](const auto& a) { modeSeen = a.typeInMode; });
    att.allowsRelativeTypeIn = true;
    // With relative entry allowed, a sign makes the number a step: 60 + 3 = 63, then 63 - 10 = 53.
    // A number without a sign is the value itself. The step sees mode 2 for the first kind and
    // mode 1 for the second.
    EXPECT_TRUE(att.trySetValueAsString(" +3 "));
    EXPECT_EQ(record.routing, 63);
    EXPECT_EQ(modeSeen, 2);
    EXPECT_TRUE(att.trySetValueAsString("-10"));
    EXPECT_EQ(record.routing, 53);
    EXPECT_TRUE(att.trySetValueAsString("3"));
    EXPECT_EQ(record.routing, 3);
    EXPECT_EQ(modeSeen, 1);
    EXPECT_EQ(att.typeInMode, 0);
    // Accepted sets send even when nothing changes, so an equal count shows that refused text does
    // not reach the sender.
    const auto sentBefore = editor.sent.size();
    EXPECT_FALSE(att.trySetValueAsString("+"));
    EXPECT_FALSE(att.trySetValueAsString("three"));
    EXPECT_EQ(record.routing, 3);
    EXPECT_EQ(editor.sent.size(), sentBefore);
}

TEST(DiscreteAttachment, AnInvertedFlagShowsTheOppositeAndAVetoRestores)
{
    RecordingConnection editor;
    OutputRecord record;
    BooleanPayloadDataAttachment<OutputRecord> power(plain(0.f, 1.f), record.muted);
    power.inverted = true;
    EXPECT_EQ(power.getValue(), 1) << "a stored false shows the switch on";
    // The text follows the stored flag and the value follows the switch, so an inverted flag reads
    // 1 and "Off" at the same time.
    EXPECT_EQ(power.getValueAsString(), "Off");
    // The two extra arguments go in front of the offset and the value in the message, as the check
    // below shows.
    power.onGuiValueChanged =
        makeUpdater<messages::UpdateZoneOrGroupProcessorBoolValue>(power, record, editor, true, 2);
    // Switching the shown value off stores true, and the message carries the stored value, not the
    // widget's 0.
    power.setValueFromGUI(0);
    EXPECT_TRUE(record.muted);
    const auto offset = static_cast<std::int64_t>(offsetof(OutputRecord, muted));
    EXPECT_EQ(editor.sent.at(0).object, value::array({true, 2, offset, true}));

    BooleanPayloadDataAttachment<OutputRecord> plainFlag(plain(0.f, 1.f), record.muted);
    EXPECT_EQ(plainFlag.getValue(), 1);
    EXPECT_EQ(plainFlag.getValueAsString(), "On");

    // A step that refuses the change puts the previous value back; that value is still sent.
    addGuiStepBeforeSend(power, [](const auto&) { return false; });
    // Would store false. The step refuses, so the record is back at true before the message is
    // built.
    power.setValueFromGUI(1);
    EXPECT_TRUE(record.muted);
    EXPECT_EQ(editor.sent.at(1).object, value::array({true, 2, offset, true}));
}

TEST(DiscreteAttachment, FloatShownAsWholeNumbers)
{
    OutputRecord record;
    FloatAtt att(plain(0.f, 3.f), record.pan);
    att.label = "Mode";
    DiscreteFromFloatAdapterAttachment<FloatAtt> positions(att);
    EXPECT_EQ(positions.getLabel(), "Mode");
    struct Case
    {
        float stored;
        int shown;
    };
    // Halves round away from zero and NaN shows as 0. -2.5 lies below the minimum and still shows
    // as -3, so reading does not clamp. 0.001 and 2.999 are the values a wrapping step lands on
    // below.
    for (const auto& c : {Case{2.5f, 3}, Case{-2.5f, -3}, Case{2.4999f, 2}, Case{2.999f, 3},
                          Case{0.001f, 0}, Case{std::nanf(""), 0}})
    {
        record.pan = c.stored;
        EXPECT_EQ(positions.getValue(), c.shown) << c.stored;
    }
    EXPECT_EQ(positions.getMin(), 0);
    EXPECT_EQ(positions.getMax(), 3);

    // Both ends of the range are reached, and a step past either end wraps to the other.
    record.pan = 3.f;
    // The steps build on each other: 3 wraps to 0.001, which wraps back to 2.999. Both lie 0.001
    // inside the range and still show as 0 and 3.
    positions.jog(1);
    EXPECT_FLOAT_EQ(record.pan, 0.001f) << "a step up from the maximum wraps to the minimum";
    positions.jog(-1);
    EXPECT_FLOAT_EQ(record.pan, 2.999f) << "a step down from the minimum wraps to the maximum";
    EXPECT_EQ(positions.getValue(), 3);
    positions.jog(-1);
    EXPECT_EQ(positions.getValue(), 2);

    // The text is the float attachment's text for the same value.
    record.pan = 2.f;
    EXPECT_EQ(positions.getValueAsString(), att.getValueAsString());
    // Position 1 is not the current one, so the text is made for the given value and not read from
    // the record.
    EXPECT_EQ(positions.valueToString(1), att.getValueAsStringFor(1.f));
}

TEST(DataCache, SubscriptionsAreKeptOnceAndFollowEachOther)
{
    RecordingConnection editor;
    // Declared before the attachments, so it is destroyed after them and is still there when they
    // go.
    ui::app::KLVNEditorDataCache cache;
    OutputRecord cached;
    klvn::test::CountingListener listenerB; // outlives the attachment it listens to
    // Held by pointer so that the test can destroy this source while the cache lives on.
    auto a = std::make_unique<FloatAtt>(plain(0.f, 2.f), cached.amplitude);
    FloatAtt b(plain(0.f, 2.f), cached.amplitude);
    a->onGuiValueChanged = makeUpdater<messages::UpdateZoneOutputFloatValue>(*a, cached, editor);
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, *a));
    ASSERT_TRUE(ui::app::addSubscription(cache, cached, b));
    // b already has a subscription at this address. The repeat is dropped, which leaves two
    // subscribers; a second entry would notify b twice for one change.
    cache.addContinuousSubscription(&cached.amplitude, 4, &b);
    cache.addContinuousSubscription(&cached.pan, 8, &b);
    EXPECT_EQ(cache.continuousSubscribers(&cached.amplitude).size(), 2u);
    EXPECT_TRUE(cache.continuousSubscribers(&cached.pan).empty()) << "a size of 8 is ignored";

    OutputRecord elsewhere;
    // Bound to a member of another record. Its address is not inside the cached one, so the
    // subscription is refused.
    FloatAtt outside(plain(0.f, 1.f), elsewhere.pan);
    EXPECT_FALSE(ui::app::addSubscription(cache, cached, outside));

    b.addGUIDataListener(&listenerB);
    a->setValueFromGUI(0.5f);
    EXPECT_EQ(editor.sent.size(), 1u) << "the other attachment sends nothing";
    EXPECT_EQ(listenerB.changes, 1) << "the other widget hears the change";

    // A plain write tells nobody. Listeners hear of it only through payloadUpdated, which is given
    // the address and size of the record that changed.
    cached.amplitude = 0.25f;
    cache.payloadUpdated(&cached, sizeof(cached));
    EXPECT_EQ(listenerB.changes, 2) << "new engine data reaches every bound widget";
    EXPECT_EQ(b.getValue(), 0.25f);

    // If the entry stayed, the cache would hold a pointer to a destroyed attachment and use it at
    // the next update.
    a.reset();
    EXPECT_EQ(cache.continuousSubscribers(&cached.amplitude).size(), 1u)
        << "a source that goes is forgotten";
}
