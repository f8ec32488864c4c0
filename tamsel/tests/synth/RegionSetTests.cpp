// Region sets: the voices of a set and of the sets below it, and decoding embedded sample data.
#include "tamsel/region/Region.h"
#include "tamsel/region/RegionSet.h"
#include "tamsel/synth/SynthImpl.h"
#include "SynthTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace synth_test
{
namespace
{
using sfz::HeaderScope;
using sfz::RegionSet;
using sfz::Voice;

/// Voices are only compared by address here; these stand for two of them.
Voice* fakeVoice(int n)
{
    // Static storage gives each n the same address on every call, which the comparisons rely on.
    // Only 0 and 1 are valid, and nothing may read through the pointer, as no Voice lives there.
    alignas(std::max_align_t) static unsigned char storage[2][sizeof(void*)];
    return reinterpret_cast<Voice*>(storage[n]);
}

TEST(RegionSets, VoicesAreListedInEverySetAboveTheirRegion)
{
    RegionSet global{nullptr, HeaderScope::Global};
    RegionSet master{&global, HeaderScope::Master};
    RegionSet group{&master, HeaderScope::Group};
    // A sibling of master's branch: registering has to go up the parent chain only, so this set
    // must stay empty.
    RegionSet other{&global, HeaderScope::Group};
    sfz::Region region{0};
    region.parent = &group;
    sfz::Region loose{1};

    RegionSet::registerVoice(&region, fakeVoice(0));
    // The repeat must not add a second entry, and a single unregisterVoice below is enough to
    // remove the voice.
    RegionSet::registerVoice(&region, fakeVoice(0));
    RegionSet::registerVoice(&region, fakeVoice(1));
    // This region has no parent, so there is no set to enter the voice in and the call has to cope
    // with that.
    RegionSet::registerVoice(&loose, fakeVoice(1));
    for (const RegionSet* set : {&global, &master, &group})
        EXPECT_EQ(set->getActiveVoices(), (std::vector<Voice*>{fakeVoice(0), fakeVoice(1)}));
    EXPECT_TRUE(other.getActiveVoices().empty());

    RegionSet::unregisterVoice(&region, fakeVoice(0));
    for (const RegionSet* set : {&global, &master, &group})
        EXPECT_EQ(set->getActiveVoices(), (std::vector<Voice*>{fakeVoice(1)}));
    // The voice is already gone, so this checks that removing it again is harmless.
    RegionSet::unregisterVoice(&region, fakeVoice(0));
    RegionSet::unregisterVoice(&region, fakeVoice(1));
    for (const RegionSet* set : {&global, &master, &group})
        EXPECT_TRUE(set->getActiveVoices().empty());
    RegionSet::unregisterVoice(&loose, fakeVoice(1));
}

TEST(RegionSets, DroppingVoicesKeepsTheRoom)
{
    RegionSet set{nullptr, HeaderScope::Group};
    sfz::Region region{0};
    region.parent = &set;
    RegionSet::registerVoice(&region, fakeVoice(0));
    // Read before the drop, so that emptying the list can be shown to keep its room.
    const auto room = set.getVoiceRoom();
    EXPECT_GE(room, 256u);
    RegionSet::dropVoices(set);
    EXPECT_TRUE(set.getActiveVoices().empty());
    EXPECT_EQ(set.getVoiceRoom(), room);
}

// The polyphony of a <master> or <global> counts the voices of every group below it: a note
// beyond the limit turns the oldest voice of the set off, and sets elsewhere are not touched.
TEST(RegionSets, APolyphonyLimitHoldsOverTheGroupsBelowTheSet)
{
    struct Case
    {
        const char* text;
        int expectedVoices; // sounding after notes 60, 62, 64, 66 and a short render
    };
    // In the first case note 64 is the third under polyphony=2 and turns off 60; note 66 belongs
    // to another master, so 2 + 1 = 3 sound. In the second, the fourth note exceeds the global
    // limit of 3. The last has no limit and keeps all four.
    const Case cases[] = {
        {"<master> polyphony=2 <group> <region> key=60 sample=*sine ampeg_release=0.001 "
         "<group> <region> lokey=62 hikey=64 sample=*sine ampeg_release=0.001 "
         "<master> <region> key=66 sample=*sine",
         3},
        {"<global> polyphony=3 <master> <group> <region> lokey=60 hikey=66 sample=*sine "
         "ampeg_release=0.001",
         3},
        {"<master> <group> <region> lokey=60 hikey=66 sample=*sine", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Engine engine;
        engine.synth->setSampleRate(48000.0f);
        engine.synth->setSamplesPerBlock(256);
        ASSERT_TRUE(engine.load(c.text));
        std::vector<float> left(256), right(256);
        const auto render = [&]
        {
            // 40 blocks of 256 frames are about 213 ms at 48 kHz, far beyond the 1 ms release, so
            // a voice turned off has ended before the count.
            for (int b = 0; b < 40; ++b)
                engine.synth->renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 256));
        };
        for (int note : {60, 62, 64, 66})
        {
            engine.synth->noteOn(0, note, 1.0f);
            render();
        }
        EXPECT_EQ(engine.synth->getNumActiveVoices(), c.expectedVoices);
    }
}

TEST(Base64, DecodesPaddedUnpaddedAndBrokenText)
{
    using Bytes = std::vector<unsigned char>;
    // Padding may be left out and white space is skipped. Broken text gives no bytes at all, not
    // even those before the error: in TWFuT the fifth character carries only 6 bits, too few for a
    // byte, and the valid TWFu is dropped with it. An empty result therefore does not tell empty
    // input from broken input.
    const std::pair<const char*, Bytes> cases[] = {
        {"", {}},
        {"==", {}},
        {"TWFu", {'M', 'a', 'n'}},
        {"TWE=", {'M', 'a'}},
        {"TWE", {'M', 'a'}},
        {"TQ==", {'M'}},
        {"T W\tF\r\nu", {'M', 'a', 'n'}},
        {"+/+/", {0xfb, 0xff, 0xbf}},
        {"TWFuT", {}},
        {"TW=u", {}},
        {"TWF*", {}},
        {"TWFu===", {}},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(sfz::decodeBase64(text), bytes) << text;
}
} // namespace
} // namespace synth_test
