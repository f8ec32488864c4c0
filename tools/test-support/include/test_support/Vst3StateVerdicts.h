// What a VST3 plug-in's component and its edit controller answer to one state, as a host asks
// them: the first audio class of the module is created and initialised (with a separate
// controller when it names one), and each is handed the bytes on their own. The controller is
// asked first, before the component has seen the bytes, then the component, then the controller
// again, as a host that restores a project does. Needs plugin_host_core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vst3/Component.h"
#include "vst3/EditController.h"
#include "vst3-host/Vst3Library.h"
#include "vst3/hosting/MemoryStream.h"

namespace instruments::test
{
struct Vst3StateVerdicts
{
    vst3::tresult controllerFirst = -1; // setComponentState before the component saw the bytes
    vst3::tresult component = -1;       // IComponent::setState
    vst3::tresult controllerAfter = -1; // setComponentState after the component's setState
};

class Vst3StateProbe
{
  public:
    explicit Vst3StateProbe(const std::string& module)
        : library(plugin_host::vst3host::Vst3Library::open(module))
    {
        auto* factory = library->factory();
        for (vst3::int32 i = 0; i < factory->countClasses() && !component; ++i)
        {
            vst3::PClassInfo info{};
            if (factory->getClassInfo(i, &info) != vst3::kResultOk ||
                std::strcmp(info.category, vst3::kVstAudioEffectClass) != 0)
                continue;
            void* obj = nullptr;
            if (factory->createInstance(info.cid, vst3::IComponent::iid, &obj) == vst3::kResultOk)
                component = static_cast<vst3::IComponent*>(obj);
        }
        if (!component || component->initialize(library->host()) != vst3::kResultOk)
            return;
        void* obj = nullptr;
        if (component->queryInterface(vst3::IEditController::iid, &obj) == vst3::kResultOk && obj)
        {
            controller = static_cast<vst3::IEditController*>(obj);
            return;
        }
        vst3::TUID controllerId{};
        if (component->getControllerClassId(controllerId) == vst3::kResultOk &&
            factory->createInstance(controllerId, vst3::IEditController::iid, &obj) ==
                vst3::kResultOk &&
            obj)
        {
            controller = static_cast<vst3::IEditController*>(obj);
            separate = controller->initialize(library->host()) == vst3::kResultOk;
        }
    }
    ~Vst3StateProbe()
    {
        if (controller)
        {
            if (separate)
                controller->terminate();
            controller->release();
        }
        if (component)
        {
            component->terminate();
            component->release();
        }
    }
    Vst3StateProbe(const Vst3StateProbe&) = delete;
    Vst3StateProbe& operator=(const Vst3StateProbe&) = delete;

    bool ready() const { return component && controller; }

    /// The component's own state.
    std::vector<std::uint8_t> savedState()
    {
        auto stream =
            vst3::Ptr<vst3::hosting::MemoryStream>::adopt(new vst3::hosting::MemoryStream);
        component->getState(stream.get());
        return stream->bytes();
    }

    Vst3StateVerdicts verdicts(const std::vector<std::uint8_t>& bytes)
    {
        Vst3StateVerdicts v;
        v.controllerFirst = controller->setComponentState(streamOf(bytes).get());
        v.component = component->setState(streamOf(bytes).get());
        v.controllerAfter = controller->setComponentState(streamOf(bytes).get());
        return v;
    }

  private:
    static vst3::Ptr<vst3::hosting::MemoryStream> streamOf(const std::vector<std::uint8_t>& bytes)
    {
        return vst3::Ptr<vst3::hosting::MemoryStream>::adopt(
            new vst3::hosting::MemoryStream(bytes));
    }

    std::shared_ptr<plugin_host::vst3host::Vst3Library> library;
    vst3::IComponent* component = nullptr;
    vst3::IEditController* controller = nullptr;
    bool separate = false;
};
/// The module's own state is taken by component and controller alike; a truncated copy of it and
/// bytes that are no state at all are refused by both (kResultFalse), whichever is asked first.
inline void expectControllerRefusesWhatTheComponentRefuses(const std::string& module)
{
    Vst3StateProbe probe(module);
    ASSERT_TRUE(probe.ready()) << module;
    const auto good = probe.savedState();
    ASSERT_GT(good.size(), 2u);
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    const std::string text = "\x01 no state {";
    const std::vector<std::uint8_t> garbage(text.begin(), text.end());
    for (const auto* bad : {&truncated, &garbage})
    {
        SCOPED_TRACE(bad == &truncated ? "truncated" : "garbage");
        const auto v = probe.verdicts(*bad);
        EXPECT_EQ(v.controllerFirst, vst3::kResultFalse);
        EXPECT_EQ(v.component, vst3::kResultFalse);
        EXPECT_EQ(v.controllerAfter, vst3::kResultFalse);
    }
    const auto v = probe.verdicts(good);
    EXPECT_EQ(v.controllerFirst, vst3::kResultOk);
    EXPECT_EQ(v.component, vst3::kResultOk);
    EXPECT_EQ(v.controllerAfter, vst3::kResultOk);
}
} // namespace instruments::test
