// The built module as a host loads it: its exported entries, the factory's four class records,
// and processors that name their own controller class and offer their buses.
#include "plugin-core/TamselVstIds.h"
#include "vst3/AudioProcessor.h"
#include "vst3/EditController.h"
#include "vst3/PluginFactory.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/Strings.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace vst3;

// Holds the loaded module and its three entry points. Whatever is obtained from the module must be
// released before this object goes, since its code may be unmapped with the handle.
class Module
{
  public:
    // RTLD_NOW resolves the functions the module needs at once, so a missing one fails the load
    // here and not in a later call. RTLD_LOCAL keeps the module's symbols out of the lookups of
    // libraries loaded afterwards.
    Module() : handle_(dlopen(TAMSEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            return;
        // An entry that is not exported leaves its pointer null, which the test checks before
        // calling through it.
        entry_ = reinterpret_cast<ModuleEntryFunc>(dlsym(handle_, "ModuleEntry"));
        exit_ = reinterpret_cast<ModuleExitFunc>(dlsym(handle_, "ModuleExit"));
        getFactory_ = reinterpret_cast<GetFactoryProc>(dlsym(handle_, "GetPluginFactory"));
    }
    ~Module()
    {
        if (handle_)
            dlclose(handle_);
    }

    void* handle_;
    ModuleEntryFunc entry_{nullptr};
    ModuleExitFunc exit_{nullptr};
    GetFactoryProc getFactory_{nullptr};
};

TEST(Factory, OffersTwoProcessorClassesAndAControllerForEach)
{
    Module module;
    ASSERT_TRUE(module.handle_) << dlerror();
    ASSERT_TRUE(module.entry_ && module.exit_ && module.getFactory_);
    // The entry function gets the dlopen handle and runs before the factory is asked for; exit_ is
    // its counterpart at the end.
    ASSERT_TRUE(module.entry_(module.handle_));
    {
        // The factory pointers live in this inner block so that they are gone before exit_ runs
        // and the module is closed.
        auto factory = Ptr<IPluginFactory>::adopt(module.getFactory_());
        ASSERT_TRUE(factory);
        PFactoryInfo info{};
        ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
        EXPECT_EQ(fixedString(info.vendor), "Brackwood");
        auto factory2 = queryPtr<IPluginFactory2>(factory);
        ASSERT_TRUE(factory2);
        ASSERT_EQ(factory->countClasses(), 4);

        struct Expected
        {
            Uid cid;
            const char* category;
            const char* name;
            const char* subCategories;
        };
        // The order matters: each processor is directly followed by its controller, and the checks
        // below find the controller at row + 1.
        const Expected expected[] = {
            {tamsel::kStereoProcessorUid, kVstAudioEffectClass, "Tamsel", "Instrument|Sampler"},
            {tamsel::kStereoControllerUid, kVstComponentControllerClass, "Tamsel", ""},
            {tamsel::kMultiProcessorUid, kVstAudioEffectClass, "Tamsel Multi",
             "Instrument|Sampler"},
            {tamsel::kMultiControllerUid, kVstComponentControllerClass, "Tamsel Multi", ""},
        };
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            PClassInfo2 c{};
            ASSERT_EQ(factory2->getClassInfo2(i, &c), kResultOk);
            // A class id is 16 raw bytes that may include zeros, so it is compared by length and
            // not as a string.
            EXPECT_EQ(std::memcmp(c.cid, expected[i].cid.bytes, 16), 0);
            EXPECT_EQ(fixedString(c.category), expected[i].category);
            EXPECT_EQ(fixedString(c.name), expected[i].name);
            EXPECT_EQ(fixedString(c.subCategories), expected[i].subCategories);
            EXPECT_EQ(fixedString(c.vendor), "Brackwood");
            EXPECT_EQ(fixedString(c.version), "0.9.0");
        }
        PClassInfo2 none{};
        // Index 4 is the first one past the four classes.
        EXPECT_EQ(factory2->getClassInfo2(4, &none), kInvalidArgument);

        // Each processor names its own controller, offers its stereo outputs and one event
        // input, and refuses any other arrangement.
        const std::pair<int, int> processors[] = {{0, 1}, {2, 8}};
        // The row is the processor's place in the table and the second number its count of stereo
        // outputs: row 0 has one, row 2 has eight.
        for (auto [row, outputs] : processors)
        {
            SCOPED_TRACE(row);
            void* obj = nullptr;
            // The object comes back as a void pointer to the interface asked for, so the cast
            // below must name that same interface, IComponent.
            ASSERT_EQ(factory->createInstance(expected[row].cid.bytes, IComponent::iid, &obj),
                      kResultOk);
            auto component = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
            ASSERT_EQ(component->initialize(nullptr), kResultOk);
            TUID controller{};
            EXPECT_EQ(component->getControllerClassId(controller), kResultTrue);
            EXPECT_EQ(std::memcmp(controller, expected[row + 1].cid.bytes, 16), 0);
            EXPECT_EQ(component->getBusCount(kAudio, kOutput), outputs);
            EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
            EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
            for (int b = 0; b < outputs; ++b)
            {
                BusInfo bus{};
                ASSERT_EQ(component->getBusInfo(kAudio, kOutput, b, bus), kResultOk);
                EXPECT_EQ(bus.channelCount, 2);
                // The first output is the main bus and the others are auxiliary: for eight
                // outputs, bus 0 is main and buses 1 to 7 are not.
                EXPECT_EQ(bus.busType, b == 0 ? kMain : kAux);
            }
            BusInfo past{};
            EXPECT_EQ(component->getBusInfo(kAudio, kOutput, outputs, past), kInvalidArgument);
            auto processor = queryPtr<IAudioProcessor>(component);
            ASSERT_TRUE(processor);
            std::vector<SpeakerArrangement> stereo(std::size_t(outputs), arrangement::kStereo);
            EXPECT_EQ(processor->setBusArrangements(nullptr, 0, stereo.data(), outputs),
                      kResultTrue);
            // Just the first bus turns mono while the others stay stereo, so a single unfitting
            // bus is enough for a refusal.
            stereo[0] = arrangement::kMono;
            EXPECT_EQ(processor->setBusArrangements(nullptr, 0, stereo.data(), outputs),
                      kResultFalse);
            // Processing in 64-bit samples is declined; a host has to send 32-bit ones.
            EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
            EXPECT_EQ(component->terminate(), kResultOk);

            // Row + 1 is the controller this processor named above, so this shows that the factory
            // can also make it. The pointer adopted below is a temporary, which lets go of the
            // controller at the end of its statement.
            ASSERT_EQ(
                factory->createInstance(expected[row + 1].cid.bytes, IEditController::iid, &obj),
                kResultOk);
            Ptr<IEditController>::adopt(static_cast<IEditController*>(obj));
        }
    }
    // Runs after the block has released the factory and the components, and before the destructor
    // closes the module.
    EXPECT_TRUE(module.exit_());
}
} // namespace
