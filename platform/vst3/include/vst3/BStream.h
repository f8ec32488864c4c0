#pragma once
// Byte streams through which component and controller states pass. The host owns the stream;
// a plug-in reads or writes it only during the call it is handed in.

#include "vst3/Unknown.h"

namespace vst3
{

struct IBStream : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    enum IStreamSeekMode : int32
    {
        kIBSeekSet = 0,
        kIBSeekCur = 1,
        kIBSeekEnd = 2,
    };

    // Reads at most numBytes; *numBytesRead (may be null) gets the count, 0 at the end.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};
VST3_CHECK_INTERFACE(IBStream);

struct ISizeableStream : FUnknown
{
    using Parent = FUnknown;
    VST3_INTERFACE_ID(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

    virtual tresult getStreamSize(int64& size) = 0;
    virtual tresult setStreamSize(int64 size) = 0;
};
VST3_CHECK_INTERFACE(ISizeableStream);

} // namespace vst3
