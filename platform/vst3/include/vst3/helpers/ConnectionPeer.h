#pragma once
// The other end of a plug-in's component-controller connection, as either side keeps it: one
// peer at a time, held by reference until it disconnects or the side is terminated. Main
// thread only, as the connection calls are.

#include "vst3/Messages.h"
#include "vst3/helpers/Ptr.h"

namespace vst3
{

class ConnectionPeer
{
  public:
    // IConnectionPoint::connect: kInvalidArgument for null, kResultFalse while a peer is held.
    tresult connect(IConnectionPoint* other)
    {
        if (!other)
            return kInvalidArgument;
        if (peer_)
            return kResultFalse;
        peer_ = Ptr<IConnectionPoint>(other);
        return kResultOk;
    }

    // IConnectionPoint::disconnect: kInvalidArgument for anything but the peer held.
    tresult disconnect(IConnectionPoint* other)
    {
        if (!peer_ || other != peer_.get())
            return kInvalidArgument;
        peer_.reset();
        return kResultOk;
    }

    void reset() { peer_.reset(); }
    IConnectionPoint* get() const { return peer_.get(); }
    IConnectionPoint* operator->() const { return peer_.get(); }
    explicit operator bool() const { return static_cast<bool>(peer_); }

  private:
    Ptr<IConnectionPoint> peer_;
};

// IConnectionPoint::notify of a side that takes no messages.
inline tresult refuseMessage(IMessage* message)
{
    return message ? kResultFalse : kInvalidArgument;
}

} // namespace vst3
