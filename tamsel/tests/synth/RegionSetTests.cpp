// Region sets: the voices of a set and of the sets below it, and decoding embedded sample data.
#include "tamsel/region/Region.h"
#include "tamsel/synth/RegionSet.h"
#include "tamsel/synth/SynthImpl.h"

#include <gtest/gtest.h>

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
    alignas(std::max_align_t) static unsigned char storage[2][sizeof(void*)];
    return reinterpret_cast<Voice*>(storage[n]);
}

TEST(RegionSets, VoicesAreListedInEverySetAboveTheirRegion)
{
    RegionSet global{nullptr, HeaderScope::Global};
    RegionSet master{&global, HeaderScope::Master};
    RegionSet group{&master, HeaderScope::Group};
    RegionSet other{&global, HeaderScope::Group};
    sfz::Region region{0};
    region.parent = &group;
    sfz::Region loose{1};

    RegionSet::registerVoice(&region, fakeVoice(0));
    RegionSet::registerVoice(&region, fakeVoice(0));
    RegionSet::registerVoice(&region, fakeVoice(1));
    RegionSet::registerVoice(&loose, fakeVoice(1));
    for (const RegionSet* set : {&global, &master, &group})
        EXPECT_EQ(set->getActiveVoices(), (std::vector<Voice*>{fakeVoice(0), fakeVoice(1)}));
    EXPECT_TRUE(other.getActiveVoices().empty());

    RegionSet::unregisterVoice(&region, fakeVoice(0));
    for (const RegionSet* set : {&global, &master, &group})
        EXPECT_EQ(set->getActiveVoices(), (std::vector<Voice*>{fakeVoice(1)}));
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
    const auto room = set.getVoiceRoom();
    EXPECT_GE(room, 256u);
    RegionSet::dropVoices(set);
    EXPECT_TRUE(set.getActiveVoices().empty());
    EXPECT_EQ(set.getVoiceRoom(), room);
}

TEST(Base64, DecodesPaddedUnpaddedAndBrokenText)
{
    using Bytes = std::vector<unsigned char>;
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
