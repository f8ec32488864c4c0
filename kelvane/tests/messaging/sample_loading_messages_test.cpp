// Client messages for loading samples and compound elements into zones.
#include "client_message_cases.h"

#include "messaging/client/SampleLoadingMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> sampleLoadingMessageCases()
{
    return messageTable(
        {},
        {
            {62,
             "/s/a.wav",
             call("klvn::engine::Engine::loadSampleIntoSelectedPartAndGroup",
                  {"'/s/a.wav'", "60", "keys 48..72", "velocities 0..127", "true", "false"}),
             {},
             false},
            {63,
             arr({"/s/a.wav", 50, 70, 40, 100, 10}),
             call("klvn::engine::Engine::loadSampleIntoSelectedPartAndGroup",
                  {"'/s/a.wav'", "50", "keys 40..70", "velocities 10..100", "false", "false"}),
             {},
             true},
            {64,
             arr({arr({"a.wav", "b.wav"}), 61, 0, 127, 0, 127}),
             call("klvn::engine::Engine::loadSamplesIntoNewZoneAsVariants",
                  {"['a.wav' 'b.wav']", "61", "keys 0..127", "velocities 0..127"}),
             {},
             true},
            {65,
             arr({"a.wav", 2, 3}),
             call("klvn::engine::Engine::loadSampleIntoGroup", {"'a.wav'", "2", "3"}),
             {},
             true},
            {66,
             arr({"a.wav", 1, 2, 3, 4}),
             call("klvn::engine::Engine::loadSamplesIntoZone",
                  {"[variant 4 'a.wav']", "1", "2", "3"}),
             {},
             true},
            {67,
             "a.wav",
             call("klvn::engine::Engine::autoLoadSampleIntoLeadZone", {"'a.wav'"}),
             {},
             false},
            {68,
             arr({element("Piano", "/k.sf2"), 60, 0, 127, 0, 127}),
             call("klvn::engine::Engine::loadCompoundElementIntoSelectedPartAndGroup",
                  {"element 'Piano' of '/k.sf2'", "60", "keys 0..127", "velocities 0..127"}),
             {},
             true},
            {69,
             arr({element("Piano", "/k.sf2"), 0, 1, 2, 5}),
             call("klvn::engine::Engine::loadSamplesIntoZone",
                  {"[variant 5 element 'Piano' of '/k.sf2']", "0", "1", "2"}),
             {},
             true},
            {131,
             arr({arr({arr({"a.wav", 60, 72, 48, 0, 127, true})}), 1, 2}),
             call("klvn::engine::Engine::loadSamplesIntoPartAndGroup",
                  {"['a.wav' root 60 keys 48..72 velocities 0..127 file mapping]", "1", "2"}),
             {},
             true},
            {133,
             arr({arr({arr({"a.wav", 0})}), arr({arr({element("Str", "/x.sf2"), 1})}), 0, 1, 2}),
             call("klvn::engine::Engine::loadSamplesIntoZone",
                  {"[variant 0 'a.wav' variant 1 element 'Str' of '/x.sf2']", "0", "1", "2"}),
             {},
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(SampleLoadingMessages, EachClientMessage,
                         ::testing::ValuesIn(sampleLoadingMessageCases()), caseName);
