// The <control> header (controller defaults, labels, paths, offsets and hints) and the <effect>
// header's placement of effects on the buses of each output.
#include "SynthTestSupport.h"

#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"

namespace synth_test
{
namespace
{
// A text without a region is refused by the loader, so header-only cases get one generated-sine
// region here. The leading space keeps the tag apart from the last value of the header.
std::string withRegion(const std::string& header)
{
    return header + " <region> sample=*sine";
}

TEST(SynthControl, ControllerDefaultsAndLabels)
{
    // The array index in the checks below is the controller number, and value is the normalized
    // result expected for it.
    struct Case
    {
        const char* control;
        int cc;
        float value;
    };
    // Plain set_cc values are divided by 127 and not clamped: 200 gives about 1.575 and -5 gives
    // about -0.039. Text that is no number reads as 0. The hdcc and realcc forms store the number
    // as it stands, and the upper-case spelling works too.
    const Case cases[] = {
        {"set_cc7=127", 7, 1.0f},
        {"set_cc7=200", 7, 200.0f / 127.0f},
        {"set_cc20=-5", 20, -5.0f / 127.0f},
        {"set_cc20=junk", 20, 0.0f},
        {"set_hdcc11=0.25", 11, 0.25f},
        {"SET_REALCC300=0.5", 300, 0.5f},
        {"set_cc511=64", 511, 64.0f / 127.0f},
    };
    for (const auto& c : cases)
    {
        // A new engine per case keeps a default set by one case out of the next.
        Engine engine;
        ASSERT_TRUE(engine.load(withRegion(std::string("<control> ") + c.control)));
        EXPECT_FLOAT_EQ(engine.impl().defaultCCValues[c.cc], c.value) << c.control;
        // On a first load the default also becomes the live controller value. A reload of the same
        // path behaves differently.
        EXPECT_FLOAT_EQ(engine.impl().resources.getMidiState().controllerValue(c.cc), c.value)
            << c.control;
    }

    Engine engine;
    auto& impl = engine.impl();
    // This must be a copy: a reference would follow the load and compare equal to itself.
    const auto before = impl.defaultCCValues;
    // Controller 511 took a default above, but set_cc512 changes no default while its label is
    // still kept. Key 128 lies past the last MIDI key, so its label is dropped.
    ASSERT_TRUE(engine.load(withRegion("<control> set_cc512=100 label_cc512=Extra "
                                       "label_cc7=Level label_key60=Middle C label_key128=No "
                                       "label_key60=C4")));
    EXPECT_EQ(impl.defaultCCValues, before);
    // A label replaces an earlier one in place.
    const std::vector<std::pair<std::uint16_t, std::string>> ccLabels{
        {7, "Level"}, {10, "Pan"}, {11, "Expression"}, {512, "Extra"}};
    EXPECT_EQ(impl.ccLabels, ccLabels);
    // Key 60 is labelled twice and the later text wins, leaving one entry.
    const std::vector<std::pair<std::uint8_t, std::string>> keyLabels{{60, "C4"}};
    EXPECT_EQ(impl.keyLabels, keyLabels);
}

TEST(SynthControl, PathsAreTrimmedWithForwardSlashes)
{
    Engine engine;
    auto& impl = engine.impl();
    std::string log = captureLog(
        [&]
        {
            // The value starts with a space and holds single backslashes once C++ has read the
            // escapes. ASSERT_TRUE inside the lambda leaves just the lambda, so the checks after
            // it still run.
            ASSERT_TRUE(engine.load(
                withRegion("<control> default_path= samples\\piano\\ image=back\\ground.png "
                           "image_controls=knobs.png")));
        });
    EXPECT_EQ(countLines(log, "Changing default sample path to samples/piano/"), 1) << log;
    EXPECT_EQ(impl.defaultPath, "samples/piano/");
    // The default path is put in front of image names as plain text, which is why its trailing
    // slash matters: samples/piano/ plus back/ground.png.
    EXPECT_EQ(impl.image, "samples/piano/back/ground.png");
    EXPECT_EQ(impl.imageControls, "samples/piano/knobs.png");
    // Regions take the default path; the next <control> starts without it.
    EXPECT_EQ(engine.region(0).sampleId->filename(), "*sine");

    // Each <control> starts without a default path. Both regions are removed (no such files),
    // and their lines show the names they were given.
    log = captureLog(
        [&]
        {
            // The load succeeds although neither sample exists: missing files remove regions
            // afterwards and do not refuse the text.
            EXPECT_TRUE(engine.load("<control> default_path=drums/ <region> sample=kick.wav "
                                    "<control> <region> sample=snare.wav",
                                    "/virtual/drums.sfz"));
        });
    EXPECT_EQ(countLines(log, "Removing the region with sample drums/kick.wav"), 1) << log;
    EXPECT_EQ(countLines(log, "Removing the region with sample snare.wav"), 1) << log;
    EXPECT_EQ(engine.numRegions(), 0u);
    ASSERT_TRUE(engine.load("<control> image=x.png <region> sample=*sine", "/virtual/c.sfz"));
    EXPECT_EQ(impl.image, "x.png");
    EXPECT_EQ(impl.imageControls, "samples/piano/knobs.png") << "kept until set again";
}

TEST(SynthControl, OffsetsAndHints)
{
    Engine engine;
    auto& impl = engine.impl();
    std::string log = captureLog(
        [&]
        {
            // Comparing the whole log below shows that the five known opcodes pass without a line
            // and that foo_bar gives exactly one.
            ASSERT_TRUE(engine.load(withRegion(
                "<control> note_offset=3 octave_offset=-1 hint_ram_based=on "
                "hint_stealing=envelope_and_age hint_sustain_cancels_release=1 foo_bar=2")));
        });
    EXPECT_EQ(impl.noteOffset, 3);
    EXPECT_EQ(impl.octaveOffset, -1);
    EXPECT_TRUE(impl.resources.getFilePool().getWholeFilesInMemory());
    EXPECT_TRUE(impl.resources.getSynthConfig().sustainCancelsRelease);
    EXPECT_EQ(log, "Unsupported control opcode: foo_bar\n");

    log = captureLog(
        [&]
        {
            // The refused value costs one line, and the valid one after it is still read without a
            // message.
            ASSERT_TRUE(
                engine.load(withRegion("<control> hint_stealing=Oldest hint_stealing=first"),
                            "/virtual/other.sfz"));
        });
    EXPECT_EQ(log, "Unsupported value for hint_stealing: Oldest\n");
    // A new load starts without the offsets and whole-file mode.
    EXPECT_EQ(impl.noteOffset, 0);
    EXPECT_FALSE(impl.resources.getFilePool().getWholeFilesInMemory());
}

TEST(SynthEffects, EffectsLandOnTheBusOfTheirOutput)
{
    Engine engine;
    auto& impl = engine.impl();
    // An effect without bus= and output= goes to the main bus of output 0, even right after one
    // placed on output 1. So output 0 gets the second and third effects, and output 1 gets the
    // first.
    ASSERT_TRUE(engine.load("<effect> bus=fx2 fx2tomain=50 output=1 type=gain "
                            "<effect> type=gain gain=-6 "
                            "<effect> bus=main type=gain directtomain=150 fx1tomix=25 "
                            "<region> sample=*sine output=1"));
    EXPECT_EQ(impl.numOutputs, 2u);
    ASSERT_EQ(impl.effectBuses.size(), 2u);

    const auto& output0 = impl.effectBuses[0];
    // The index in the list is the bus number: 0 is main, 1 is fx1. The slot for fx1 exists
    // because of fx1tomix alone.
    ASSERT_EQ(output0.size(), 2u);
    EXPECT_EQ(output0[0]->numEffects(), 2u);
    EXPECT_EQ(output0[0]->getGainToMain(), 0.0f) << "150 percent is no send at all";
    ASSERT_NE(output0[1], nullptr);
    // 25 percent is stored as 0.25. A bus made by a send has inputs and gains but no effects yet.
    EXPECT_EQ(output0[1]->getGainToMix(), 0.25f);
    EXPECT_EQ(output0[1]->numEffects(), 0u);

    const auto& output1 = impl.effectBuses[1];
    ASSERT_EQ(output1.size(), 3u);
    EXPECT_EQ(output1[0]->getGainToMain(), 1.0f);
    EXPECT_EQ(output1[0]->numEffects(), 0u);
    // Nothing named fx1 on output 1, so its slot stays null to keep fx2 at index 2. Code that
    // walks the buses has to expect such gaps.
    EXPECT_EQ(output1[1], nullptr);
    ASSERT_NE(output1[2], nullptr);
    EXPECT_EQ(output1[2]->numEffects(), 1u);
    EXPECT_EQ(output1[2]->getGainToMain(), 0.5f);
    EXPECT_EQ(output1[2]->getGainToMix(), 0.0f);
    // A bus created during loading already has buffers of the engine's block size.
    EXPECT_EQ(output1[2]->getInputs().getNumFrames(), 1024u);
}

TEST(SynthEffects, UnsupportedBusNamesPlaceNoEffect)
{
    // Refused are the numbers 0 and 257, upper case, a missing number, a trailing letter and an
    // unknown name.
    for (const char* bus : {"fx0", "fx257", "FX1", "fx", "fx1a", "aux"})
    {
        Engine engine;
        auto& impl = engine.impl();
        const auto log = captureLog(
            [&]
            {
                // The send stands before bus= in the text, so it has been applied by the time the
                // name is refused.
                ASSERT_TRUE(engine.load(withRegion(std::string("<effect> type=gain fx3tomain=40 "
                                                               "bus=") +
                                                   bus)));
            });
        EXPECT_EQ(log, std::string("Unsupported effect bus: ") + bus + "\n");
        const auto& buses = impl.effectBuses[0];
        // A refused name does not fall back to the main bus; the effect is dropped.
        EXPECT_EQ(buses[0]->numEffects(), 0u) << bus;
        // The sends given before the bus was refused stay set.
        ASSERT_EQ(buses.size(), 4u) << bus;
        EXPECT_EQ(buses[3]->getGainToMain(), 0.4f) << bus;
    }
}

TEST(SynthEffects, RegionOutputsGetTheirMainBuses)
{
    Engine engine;
    auto& impl = engine.impl();
    // Outputs count from 0, so output=3 means four of them. Outputs 1 and 2 get a main bus
    // although no region plays there.
    ASSERT_TRUE(engine.load("<region> sample=*sine <region> sample=*sine output=3"));
    EXPECT_EQ(impl.numOutputs, 4u);
    ASSERT_EQ(impl.effectBuses.size(), 4u);
    for (const auto& buses : impl.effectBuses)
    {
        ASSERT_EQ(buses.size(), 1u);
        EXPECT_EQ(buses[0]->getGainToMain(), 1.0f);
    }
}
} // namespace
} // namespace synth_test
