/*
 * Host-side objects that a plug-in calls back into. HostApplication gives its name and creates
 * messages and attribute lists on request by class id. A Message owns one AttributeList, which
 * keeps one tagged value per id, and a getter succeeds when the stored kind is the one it asks
 * for. ComponentHandler appends each edit or restart notification to calls_ in order of arrival.
 * Exceptions from allocation are caught and turned into result codes here.
 */
#include "vst3/hosting/HostApplication.h"

#include <cstring>

#include "vst3/helpers/Strings.h"

namespace vst3::hosting
{
namespace
{
// Attribute texts are bounded so that a missing terminator cannot run away.
constexpr size_t kMaxAttributeTextUnits = 1 << 20;
} // namespace

// All setters end here. Storing under an id already in use replaces the old value, even one of
// another kind.
tresult AttributeList::store(AttrID id, Value value)
{
    try
    {
        values_[id] = std::move(value);
    }
    catch (const std::exception&)
    {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult AttributeList::setInt(AttrID id, int64 value)
{
    if (!id)
        return kInvalidArgument;
    return store(id, value);
}

tresult AttributeList::getInt(AttrID id, int64& value)
{
    if (!id)
        return kInvalidArgument;
    auto it = values_.find(id);
    // A missing id and a value of another kind give the same answer, and the caller's variable is
    // left untouched.
    if (it == values_.end() || !std::holds_alternative<int64>(it->second))
        return kResultFalse;
    value = std::get<int64>(it->second);
    return kResultOk;
}

tresult AttributeList::setFloat(AttrID id, double value)
{
    if (!id)
        return kInvalidArgument;
    return store(id, value);
}

tresult AttributeList::getFloat(AttrID id, double& value)
{
    if (!id)
        return kInvalidArgument;
    auto it = values_.find(id);
    if (it == values_.end() || !std::holds_alternative<double>(it->second))
        return kResultFalse;
    value = std::get<double>(it->second);
    return kResultOk;
}

tresult AttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string)
        return kInvalidArgument;
    try
    {
        // The text is copied, so the caller's buffer need not outlive the call. The copy is built
        // before store is entered, which is why this method has its own catch.
        return store(id, std::u16string(string, utf16Length(string, kMaxAttributeTextUnits)));
    }
    catch (const std::exception&)
    {
        return kOutOfMemory;
    }
}

tresult AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    if (!id || !string || sizeInBytes < sizeof(TChar))
        return kInvalidArgument;
    auto it = values_.find(id);
    if (it == values_.end() || !std::holds_alternative<std::u16string>(it->second))
        return kResultFalse;
    const auto& text = std::get<std::u16string>(it->second);
    // The size is in bytes and one unit is kept for the terminator. A 10-byte buffer has room for
    // 4 units, so "/tmp/piano.sfz" comes back as "/tmp", still with kResultOk.
    const size_t room = sizeInBytes / sizeof(TChar) - 1;
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(string, text.data(), n * sizeof(TChar));
    string[n] = 0;
    return kResultOk;
}

tresult AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (!id || (!data && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* p = static_cast<const uint8_t*>(data);
    try
    {
        // A null pointer with size 0 makes an empty range, so an empty binary value can be stored.
        return store(id, std::vector<uint8_t>(p, p + sizeInBytes));
    }
    catch (const std::exception&)
    {
        return kOutOfMemory;
    }
}

tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    auto it = values_.find(id);
    if (it == values_.end() || !std::holds_alternative<std::vector<uint8_t>>(it->second))
        return kResultFalse;
    const auto& bytes = std::get<std::vector<uint8_t>>(it->second);
    // Lends the stored bytes without copying them. The pointer must not be used after this id is
    // set again or the list is destroyed.
    data = bytes.data();
    sizeInBytes = static_cast<uint32>(bytes.size());
    return kResultOk;
}

Message::Message() : attributes_(Ptr<AttributeList>::adopt(new AttributeList)) {}

void Message::setMessageID(FIDString id)
{
    try
    {
        // hasId_ tells a null id from an empty one, which id_ alone cannot do. It is set after the
        // copy has succeeded, and a failed copy leaves the message without an id.
        id_ = id ? id : "";
        hasId_ = id != nullptr;
    }
    catch (const std::exception&)
    {
        id_.clear();
        hasId_ = false;
    }
}

tresult HostApplication::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    toString128(name_, name);
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    FUnknown* made = nullptr;
    try
    {
        if (uidEqual(cid, IMessage::iid))
            made = static_cast<IMessage*>(new Message);
        else if (uidEqual(cid, IAttributeList::iid))
            made = static_cast<IAttributeList*>(new AttributeList);
        else
            return kResultFalse;
    }
    catch (const std::exception&)
    {
        // An unknown class gives kResultFalse above, failed creation gives this, and a known class
        // without the requested interface gives kNoInterface below.
        return kOutOfMemory;
    }
    const tresult r = made->queryInterface(iid, obj);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this call destroys it.
    made->release();
    return r == kResultOk ? kResultOk : kNoInterface;
}

tresult ComponentHandler::record(const Call& call)
{
    try
    {
        calls_.push_back(call);
    }
    catch (const std::exception&)
    {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult ComponentHandler::beginEdit(ParamID id)
{
    return record({Call::Kind::BeginEdit, id});
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    return record({Call::Kind::PerformEdit, id, valueNormalized});
}

tresult ComponentHandler::endEdit(ParamID id)
{
    return record({Call::Kind::EndEdit, id});
}

tresult ComponentHandler::restartComponent(int32 flags)
{
    // A restart concerns no single parameter, so the id and value are zero fillers that let flags
    // reach its place.
    return record({Call::Kind::Restart, 0, 0.0, flags});
}

} // namespace vst3::hosting
