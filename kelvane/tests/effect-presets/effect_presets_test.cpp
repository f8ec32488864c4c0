// The effect preset files of the effect slot pane, over the engine's own parameter descriptions
// of every bus-effect type: a save and a load give back the slot, integers shown as whole
// numbers come back as those numbers, and every kind of bad file is refused with its alert text
// while the slot stays exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor-shared/BusEffectSlots.h"
#include "editor-shared/EffectPresets.h"
#include "dsp/StaticTables.h"
#include "engine/BusEffect.h"
#include <tao/json/from_string.hpp>
#include <tao/json/value.hpp>
#include "json_records/BusEffectStorageJson.h"

namespace
{
using klvn::engine::AvailableBusEffects;
using klvn::ui::app::shared::BusEffectSlotCopy;
using klvn::ui::app::shared::readEffectPreset;
using klvn::ui::app::shared::writeEffectPreset;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

// The slot as the engine describes it after building the effect (placeholders past its count).
BusEffectSlotCopy engineSlot(AvailableBusEffects type)
{
    // The shared tables are prepared before an effect is built. The helper makes this call itself,
    // so a test that uses it needs no setup of its own and the tests can run in any order.
    klvn::dsp::prepareEngineStaticTables();
    BusEffectSlotCopy slot;
    // Descriptions start as placeholders, and the loop below overwrites just those the effect has.
    // The tests skip placeholder entries, so a position beyond the effect's count is neither
    // edited nor compared.
    for (auto& d : slot.descriptions)
        d.type = ParamMetaData::PLACEHOLDER;
    klvn::engine::BusEffectStorage storage;
    // The effect works on the local storage, which goes into the slot after creation and
    // initialization, so the slot holds whatever values those two steps left there. When no effect
    // comes back, the slot is returned with placeholders alone.
    auto effect = klvn::engine::createBusEffect(type, nullptr, storage);
    if (!effect)
        return slot;
    effect->initialize(true);
    // Two limits apply: the effect's own count, and the 12 entries of the slot's description
    // array, which a longer list would overrun.
    for (int i = 0; i < effect->numParams() && i < 12; ++i)
        slot.descriptions[static_cast<std::size_t>(i)] = effect->paramAt(i);
    slot.storage = storage;
    return slot;
}

// A value inside the parameter's range that differs from its default, as an integer widget or
// a knob would leave it (integers stored a thousandth below the number, as a downward jog does).
float editedValue(const ParamMetaData& md, int i)
{
    const float span = md.maximum - md.minimum;
    // For a range of 0 to 10 the middle is 5, one is added to give 6, and 5.999 is stored. For a
    // switch of 0 to 1 the middle is floor(0.5) = 0, which becomes 1 and is stored as 0.999. Both
    // round back to the whole number, and the minimum with md.maximum keeps that number in range.
    if (md.type == ParamMetaData::INTEGER || md.type == ParamMetaData::SWITCH)
    {
        const float whole = std::round(md.minimum + std::floor(span * 0.5f)) + (span >= 1 ? 1 : 0);
        return std::min(whole, md.maximum) - 0.001f;
    }
    // The fraction grows with the index, from 0.1 at index 0 to 0.87 at index 11, so all 12
    // positions stay inside the range. Neighbouring parameters with equal ranges get different
    // values, so a value loaded at the wrong index shows up.
    return md.minimum + span * (0.1f + 0.07f * static_cast<float>(i));
}

// Edits all used parameters of a slot, writes the slot as text and reads that text into a newly
// built slot of the same type. The two slots share nothing but the text, so a match means the
// value went through the file.
TEST(EffectPresets, EveryEffectTypeComesBackAsSaved)
{
    for (int t = 1; t <= 10; ++t)
    {
        auto saved = engineSlot(static_cast<AvailableBusEffects>(t));
        // Stops here if the helper returned a slot for another type or an unbuilt effect, since
        // the comparisons below would then say nothing about type t.
        ASSERT_EQ(static_cast<int>(saved.storage.type), t);
        saved.storage.temposync = true;
        for (std::size_t i = 0; i < 12; ++i)
        {
            const auto& md = saved.descriptions[i];
            if (md.type == ParamMetaData::PLACEHOLDER)
                continue;
            saved.storage.params[i] = editedValue(md, static_cast<int>(i));
            // Indexes 1, 4, 7 and 10 are deactivated, so both states occur and a flag that slips
            // to the next index is noticed.
            saved.storage.deact[i] = i % 3 == 1;
        }
        const auto text = writeEffectPreset(saved);
        // Searching backwards from position 0 can match at the very start alone, so this is a test
        // for a prefix.
        EXPECT_EQ(text.rfind("<nxa-effect effect-streaming-version=\"", 0), 0u) << t;

        auto loaded = engineSlot(static_cast<AvailableBusEffects>(t));
        const auto read = readEffectPreset(text, loaded);
        ASSERT_TRUE(read.ok) << t << ": " << read.error;
        EXPECT_EQ(read.effectStreamingVersion, saved.storage.streamingVersion);
        EXPECT_TRUE(loaded.storage.temposync) << t;
        for (std::size_t i = 0; i < 12; ++i)
        {
            const auto& md = saved.descriptions[i];
            if (md.type == ParamMetaData::PLACEHOLDER)
                continue;
            EXPECT_EQ(loaded.storage.deact[i], saved.storage.deact[i]) << t << " " << i;
            // The tolerance is relative above 1 and absolute below it: a value of 200 may differ
            // by 0.0002, a value of 0.5 by 0.000001. It leaves room for the trip through decimal
            // text.
            if (md.type == ParamMetaData::CONTINUOUS)
                EXPECT_NEAR(loaded.storage.params[i], saved.storage.params[i],
                            1e-6f * std::max(1.f, std::abs(saved.storage.params[i])))
                    << t << " " << i;
            else // shown as the rounded number, so it must come back as that number
                EXPECT_EQ(loaded.storage.params[i], std::round(saved.storage.params[i]))
                    << t << " " << i << " stored " << saved.storage.params[i];
        }
    }
}

// Fixes the exact text, including attribute order, indentation and number format, so a change that
// still survives a round trip but alters the file fails here.
TEST(EffectPresets, TheDocumentIsTheFileFormat)
{
    BusEffectSlotCopy slot;
    slot.storage.type = AvailableBusEffects::delay;
    slot.storage.streamingVersion = 1;
    slot.descriptions[0].type = ParamMetaData::CONTINUOUS;
    slot.descriptions[1].type = ParamMetaData::INTEGER;
    slot.storage.params[0] = 0.5f;
    // An integer stored just below its number must be written as 3, not cut down to 2.
    slot.storage.params[1] = 2.999f;
    slot.storage.deact[1] = true;
    const auto text = writeEffectPreset(slot);
    const std::string head =
        "<nxa-effect effect-streaming-version=\"1\" preset-streaming-version=\"1\" "
        "effect=\"delay\">\n"
        "    <param index=\"0\" type=\"f\" value=\"0.500000000000\" deactivated=\"0\" "
        "extended=\"0\" temposync=\"0\"/>\n"
        "    <param index=\"1\" type=\"i\" value=\"3\" deactivated=\"1\" extended=\"0\" "
        "temposync=\"0\"/>\n";
    // The front and the end are compared separately, so the elements for the other ten positions
    // are left open. The closing tag with its newline is 14 characters long, hence the 14 in the
    // next check.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 14), "</nxa-effect>\n");
}

// A preset of one effect loads into a slot of another; an element's type counts by its first
// letter; elements not in the file keep their values; a repeated index takes the later element.
TEST(EffectPresets, ReadingTakesWhatTheFileNames)
{
    BusEffectSlotCopy slot;
    slot.storage.type = AvailableBusEffects::delay;
    for (auto& d : slot.descriptions)
    {
        // All positions are continuous here with a range of -10 to 10, so the element marked "int"
        // is read by the type in the file, and the 1000 at index 6 has a limit to be held to.
        d.type = ParamMetaData::CONTINUOUS;
        d.minimum = -10.f;
        d.maximum = 10.f;
    }
    // Seven appears nowhere among the values in the text, so a 7 found afterwards means that the
    // position was left alone.
    slot.storage.params.fill(7.f);
    // The text differs from what the writer produces: a declaration, a comment, other line ends,
    // reordered root attributes, an unknown element and missing optional attributes. All of it has
    // to be accepted.
    const std::string text =
        "<?xml version=\"1.0\"?><!-- a note -->\r\n"
        "<nxa-effect preset-streaming-version=\"1\" effect=\"phaser\" "
        "effect-streaming-version=\"2\">\r\n"
        "  <other/><param index=\"3\" type=\"int\" value=\"4\" temposync=\"1\"/>\r\n"
        "  <param index=\"5\" type=\"float\" value=\"-0.25\" deactivated=\"x\"/>\r\n"
        "  <param index=\"5\" type=\"f\" value=\"1.5\" deactivated=\"1\"/>\r\n"
        "  <param index=\"6\" type=\"f\" value=\"1000\"/>\r\n"
        "</nxa-effect>";
    const auto read = readEffectPreset(text, slot);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.effectStreamingVersion, 2);
    // The file names the phaser, yet the slot stays a delay: a preset brings values into a slot
    // and does not change its type.
    EXPECT_EQ(slot.storage.type, AvailableBusEffects::delay);
    EXPECT_EQ(slot.storage.params[3], 4.f);
    EXPECT_EQ(slot.storage.params[5], 1.5f);
    EXPECT_TRUE(slot.storage.deact[5]);
    EXPECT_EQ(slot.storage.params[6], 10.f) << "brought into the parameter's range";
    // Index 3 turns the flag on, but the later elements lack the attribute, which counts as off,
    // so the slot ends with it off.
    EXPECT_FALSE(slot.storage.temposync) << "the last element decides the slot's flag";
    EXPECT_EQ(slot.storage.params[0], 7.f);
    EXPECT_EQ(slot.storage.params[11], 7.f);
}

TEST(EffectPresets, BadFilesAreRefusedAndChangeNothing)
{
    const auto file = [](const std::string& root, const std::string& params)
    { return "<nxa-effect " + root + ">\n" + params + "</nxa-effect>\n"; };
    const std::string goodRoot =
        "effect-streaming-version=\"1\" preset-streaming-version=\"1\" effect=\"delay\"";
    // Each bad file first names a good parameter, so a reader that wrote as it went would leave
    // it behind.
    const std::string first = "<param index=\"0\" type=\"f\" value=\"0.75\" deactivated=\"1\"/>";
    const auto param = [&](const std::string& attributes)
    { return first + "<param " + attributes + "/>"; };
    struct Case
    {
        std::string text;
        std::string error;
    };
    // The index cases sit on both sides of the valid 0 to 11, far beyond it, and absent
    // altogether. The value 1e39 is a valid number but exceeds the float range, so it is refused
    // like nan and inf. An integer element does not accept 2.5.
    const std::vector<Case> cases{
        {file(goodRoot, param("index=\"-1\" type=\"f\" value=\"1\"")),
         "Param element missing or has invalid 'index' attribute"},
        {file(goodRoot, param("index=\"12\" type=\"f\" value=\"1\"")),
         "Param element missing or has invalid 'index' attribute"},
        {file(goodRoot, param("index=\"99999\" type=\"i\" value=\"1\"")),
         "Param element missing or has invalid 'index' attribute"},
        {file(goodRoot, param("type=\"f\" value=\"1\"")),
         "Param element missing or has invalid 'index' attribute"},
        {file(goodRoot, param("index=\"2\" value=\"1\"")),
         "Param element missing 'type' attribute (index: 2)"},
        {file(goodRoot, param("index=\"2\" type=\"f\" value=\"nan\"")),
         "Param index 2 missing float 'value'"},
        {file(goodRoot, param("index=\"2\" type=\"f\" value=\"inf\"")),
         "Param index 2 missing float 'value'"},
        {file(goodRoot, param("index=\"2\" type=\"f\" value=\"1e39\"")),
         "Param index 2 missing float 'value'"},
        {file(goodRoot, param("index=\"2\" type=\"i\" value=\"2.5\"")),
         "Param index 2 missing int 'value'"},
        {file(goodRoot, param("index=\"2\" type=\"x\" value=\"1\"")),
         "Param index 2 has unknown type: x"},
        {file("effect-streaming-version=\"1\" preset-streaming-version=\"2\" effect=\"delay\"",
              first),
         "Unsupported preset streaming version: 2"},
        {file("effect-streaming-version=\"1\" effect=\"delay\"", first),
         "Missing 'preset-streaming-version' attribute in preset XML"},
        {file("effect-streaming-version=\"1\" preset-streaming-version=\"1\"", first),
         "Missing 'effect' attribute in preset XML"},
        {file("preset-streaming-version=\"1\" effect=\"delay\"", first),
         "Missing 'effect-streaming-version' attribute in preset XML"},
        {"<other-effect/>", "Missing root 'nxa-effect' element in preset XML"},
    };
    for (const auto& c : cases)
    {
        // A new slot for each case keeps a change made by one bad file from spoiling the
        // comparison for the next.
        auto slot = engineSlot(AvailableBusEffects::delay);
        const auto before = slot.storage;
        const auto read = readEffectPreset(c.text, slot);
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(read.error, c.error) << c.text;
        EXPECT_EQ(slot.storage, before) << c.text;
    }
    const std::string prefix = "Failed to parse preset XML: ";
    // The second text is cut inside the name of the root's second attribute, so the root tag is
    // never closed. Both texts fail in the XML parser, before any of the checks covered by the
    // table above.
    for (const std::string text : {std::string{}, file(goodRoot, first).substr(0, 60)})
    {
        auto slot = engineSlot(AvailableBusEffects::delay);
        const auto before = slot.storage;
        const auto read = readEffectPreset(text, slot);
        EXPECT_FALSE(read.ok);
        // Just the prefix is compared, because the rest is the parser's own wording.
        EXPECT_EQ(read.error.rfind(prefix, 0), 0u) << read.error;
        EXPECT_GT(read.error.size(), prefix.size()) << "the parser's description follows";
        EXPECT_EQ(slot.storage, before);
    }
}

TEST(EffectPresets, TypeNamesOfEachForm)
{
    using klvn::ui::app::shared::busEffectDisplayName;
    using klvn::ui::app::shared::busEffectFolderName;
    // The flag picks the form: mixed case when true, capitals when false. Type 0 has a separate
    // word for each form, so one cannot be derived from the other by changing case.
    EXPECT_EQ(busEffectDisplayName(0, false), "FX");
    EXPECT_EQ(busEffectDisplayName(0, true), "None");
    EXPECT_EQ(busEffectDisplayName(5, true), "Delay");
    EXPECT_EQ(busEffectDisplayName(5, false), "DELAY");
    EXPECT_EQ(busEffectFolderName(5), "Dual Delay");
    EXPECT_EQ(busEffectDisplayName(8, false), "ROTARY");
    EXPECT_EQ(busEffectDisplayName(6, true), "TreeMonster");
    // The folder name differs from the menu name in one capital letter. Folder names need their
    // own table, and on a case-sensitive file system the difference decides which folder is found.
    EXPECT_EQ(busEffectFolderName(6), "Treemonster");
    // A number outside the known types falls back to the same text as type 0.
    EXPECT_EQ(busEffectDisplayName(99, false), "FX");
    const auto items = klvn::ui::app::shared::busEffectMenuItems();
    ASSERT_EQ(items.size(), 10u);
    // Position 3 holds type 5, so a menu position must not be used as a type number; the number
    // comes from the pair.
    EXPECT_EQ(items[3], (std::pair<std::string, int>{"Delay", 5}));
    for (const auto& [text, type] : items)
        EXPECT_NE(type, 8) << "the rotary speaker is not offered";
}
} // namespace
