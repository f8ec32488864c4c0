// Client messages for loading samples and compound elements into zones.
#include "client_message_cases.h"

#include "client/SampleLoadingMessages.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
// The reports a row's request gives on an engine without groups or a lead zone, where none of
// its files exists: each file's load fails, and the engine's tree stays empty.
std::function<void(MessageTree&)> reportsOnly(std::vector<std::string> titles)
{
    return [titles](MessageTree& f)
    {
        EXPECT_EQ(f.reportTitles(), titles);
        for (const auto& part : f.e().patch->parts)
            EXPECT_TRUE(part->groups.empty());
    };
}

const std::vector<std::string> oneFailedFile{"Sample Load Failed", "Unable to load Sample"};

std::vector<MessageCase> sampleLoadingMessageCases()
{
    return messageTable(
        {},
        {
            {ClientId::LoadSampleIntoSelectedPartAndGroup,
             "/s/a.wav",
             {},
             reportsOnly(oneFailedFile),
             false,
             true,
             true},
            {ClientId::LoadSampleIntoSelectedPartAndGroupWithRanges,
             arr({"/s/a.wav", 50, 70, 40, 100, 10}),
             {},
             reportsOnly(oneFailedFile),
             true,
             true,
             true},
            {ClientId::LoadSamplesIntoNewZoneAsVariants,
             arr({arr({"a.wav", "b.wav"}), 61, 0, 127, 0, 127}),
             {},
             reportsOnly({"Sample Load Failed", "Unable to load Sample", "Sample Load Failed",
                          "Unable to load Sample"}),
             true,
             true,
             true},
            {ClientId::LoadSampleIntoGroup,
             arr({"a.wav", 2, 3}),
             {},
             reportsOnly(oneFailedFile),
             true,
             true,
             true},
            {ClientId::LoadSamplesIntoZone,
             arr({"a.wav", 1, 2, 3, 4}),
             {},
             [](MessageTree& f)
             { EXPECT_EQ(f.reports(), std::vector<std::string>{"There is no currentLeadZone"}); },
             true,
             true,
             true},
            // Without a lead zone the request ends without a report.
            {ClientId::AutoLoadSampleIntoLeadZone, "a.wav", {}, reportsOnly({}), false},
            // An SF2 preset goes to the SF2 importer, which refuses the missing file.
            {ClientId::LoadCompoundElementIntoSelectedPartAndGroup,
             arr({element("Piano", "/k.sf2"), 60, 0, 127, 0, 127}),
             {},
             [](MessageTree& f)
             { EXPECT_EQ(f.reports(), std::vector<std::string>{"the file cannot be read"}); },
             true,
             true,
             true},
            {ClientId::LoadCompoundElementIntoZone,
             arr({element("Piano", "/k.sf2"), 0, 1, 2, 5}),
             {},
             reportsOnly({"Unable to load Sample"}),
             true,
             true,
             true},
            {ClientId::LoadSamplesIntoPartAndGroup,
             arr({arr({arr({"a.wav", 60, 72, 48, 0, 127, true})}), 1, 2}),
             {},
             reportsOnly(oneFailedFile),
             true,
             true,
             true},
            {ClientId::LoadSampleSetIntoZone,
             arr({arr({arr({"a.wav", 0})}), arr({arr({element("Str", "/x.sf2"), 1})}), 0, 1, 2}),
             {},
             reportsOnly({"Unable to load Sample"}),
             true,
             true,
             true},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(SampleLoadingMessages, EachClientMessage,
                         ::testing::ValuesIn(sampleLoadingMessageCases()), caseName);
