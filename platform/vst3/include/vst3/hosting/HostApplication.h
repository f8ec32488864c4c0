#pragma once
// Host-side objects a plug-in reaches through its initialize context: the host application
// (name, and the factory for messages and attribute lists), messages with their attribute
// lists, and a component handler that records what the controller reports. Main thread only.
// No exception escapes into the plug-in: a failed allocation answers kOutOfMemory.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vst3/EditController.h"
#include "vst3/Messages.h"
#include "vst3/helpers/Object.h"
#include "vst3/helpers/Ptr.h"

namespace vst3::hosting
{

class AttributeList final : public Object<IAttributeList>
{
  public:
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

  private:
    using Value = std::variant<int64, double, std::u16string, std::vector<uint8_t>>;
    tresult store(AttrID id, Value value); // no exception reaches the plug-in
    std::map<std::string, Value, std::less<>> values_;
};

class Message final : public Object<IMessage>
{
  public:
    Message();

    FIDString getMessageID() override { return hasId_ ? id_.c_str() : nullptr; }
    void setMessageID(FIDString id) override;
    IAttributeList* getAttributes() override { return attributes_.get(); }

  private:
    std::string id_;
    bool hasId_ = false;
    Ptr<AttributeList> attributes_;
};

class HostApplication final : public Object<IHostApplication>
{
  public:
    explicit HostApplication(std::string name) : name_(std::move(name)) {}

    tresult getName(String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

  private:
    std::string name_;
};

// Records the controller's edit calls and restart requests in order.
class ComponentHandler final : public Object<IComponentHandler>
{
  public:
    struct Call
    {
        enum class Kind
        {
            BeginEdit,
            PerformEdit,
            EndEdit,
            Restart
        };
        Kind kind;
        ParamID id = 0;         // edits
        ParamValue value = 0.0; // PerformEdit
        int32 restartFlags = 0; // Restart
    };

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

  private:
    tresult record(const Call& call);

    std::vector<Call> calls_;
};

} // namespace vst3::hosting
