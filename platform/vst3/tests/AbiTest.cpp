// Interface ids in the Linux byte order, and the queryInterface/reference-count helper.

#include <gtest/gtest.h>

#include "vst3/Vst3.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/Strings.h"

namespace
{
using namespace vst3;

// The expected strings list the id bytes in memory order, so an id whose words were stored in
// another byte order would fail here.
TEST(Vst3Abi, InterfaceIdsAreTheFourWordsMostSignificantByteFirst)
{
    struct Case
    {
        const char* iid;
        const char* hex;
    };
    const Case cases[] = {
        {FUnknown::iid, "0000000000000000C000000000000046"},
        {IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
    };
    // The ids are raw bytes that may contain zeros, so they are compared as hex text and not as C
    // strings.
    for (const Case& c : cases)
        EXPECT_EQ(uidToString(c.iid), c.hex);
}

// Two interfaces that share IPluginBase, plus a third, on one object.
struct Both final : Object<IComponent, IEditController, IMidiMapping>
{
    // Counts live instances, so the test can see when reference counting destroys the object.
    static inline int alive = 0;
    Both() { ++alive; }
    ~Both() override { --alive; }

    // The overrides from here on are fixed answers that make the class concrete. The test looks at
    // pointers and counts, and calls just the MIDI mapping among them.
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kResultFalse; }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType, BusDirection) override { return 0; }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override
    {
        return kInvalidArgument;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kResultFalse; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    tresult setComponentState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return 0; }
    tresult getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override
    {
        return kInvalidArgument;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override
    {
        return kInvalidArgument;
    }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID) override { return 0; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }
    tresult getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) override
    {
        return kResultFalse;
    }
};

// Queries one object through several of its interfaces and checks the addresses, the failure
// results and the reference count. The inner scope ends before the last check so that the smart
// pointers have let go by then.
TEST(Vst3Abi, ObjectAnswersEachInterfaceAndItsParentsWithTheRightSubobject)
{
    {
        // The new object starts with one reference, which adopt takes over without adding another.
        auto obj = Ptr<Both>::adopt(new Both);
        auto* asComponent = static_cast<IComponent*>(obj.get());
        auto editor = queryPtr<IEditController>(asComponent);
        ASSERT_TRUE(editor);
        // The query must give the same address as the compiler's own cast, meaning the pointer was
        // adjusted to the right base.
        EXPECT_EQ(editor.get(), static_cast<IEditController*>(obj.get()));
        // Each interface base is a separate subobject with its own address. The cast to void
        // pointers compares the raw addresses, without any conversion between bases.
        EXPECT_NE(static_cast<void*>(editor.get()), static_cast<void*>(asComponent));
        // The shared parent and the root come from the first interface that has them.
        EXPECT_EQ(static_cast<void*>(queryPtr<IPluginBase>(editor).get()),
                  static_cast<void*>(asComponent));
        // Asking through the editor still leads to the component's address. A fixed root address
        // lets two interface pointers be tested for belonging to the same object.
        EXPECT_EQ(static_cast<void*>(queryPtr<FUnknown>(editor).get()),
                  static_cast<void*>(asComponent));
        // Calls through the answered pointer land in the object.
        ParamID id = 0;
        EXPECT_EQ(queryPtr<IMidiMapping>(editor)->getMidiControllerAssignment(0, 0, 64, id),
                  kResultFalse);
        // An interface the class does not list yields an empty pointer.
        EXPECT_FALSE(queryPtr<IAudioProcessor>(editor));

        // Starts as a non-null dummy, so the check below proves that a failed query clears it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(asComponent->queryInterface(IBStream::iid, &out), kNoInterface);
        EXPECT_EQ(out, nullptr);
        // With no place to put the answer the call is refused, even for an interface the object
        // has.
        EXPECT_EQ(asComponent->queryInterface(IComponent::iid, nullptr), kInvalidArgument);

        // Two references held (obj, editor): adding one and dropping it leaves two.
        EXPECT_EQ(asComponent->addRef(), 3u);
        // The temporary pointers from the queries above have already given back their references,
        // so obj and editor account for both.
        EXPECT_EQ(asComponent->release(), 2u);
        EXPECT_EQ(Both::alive, 1);
    }
    // Exactly zero: a leak would leave 1, and a second destruction would give -1.
    EXPECT_EQ(Both::alive, 0);
}

} // namespace
