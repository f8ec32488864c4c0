/*
 * Carries notes, peak levels and replies from the audio thread to the editor. The audio thread
 * puts notes and replies into two rings and raises one held peak per channel, and does so only
 * while the feed is open. On the main thread, drain empties these into an Update, writeUpdate
 * stores it in a message's attributes, and readUpdate checks and rebuilds it on the receiving
 * side. The voice count does not pass through the rings; drain leaves it for the caller to set.
 */
#include "plugin-core/EditorFeed.h"

#include "vst3/hosting/HostApplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamsel
{
vst3::Ptr<vst3::IMessage> allocateMessage(vst3::IHostApplication* host)
{
    using namespace vst3;
    Ptr<IMessage> message;
    if (host)
    {
        TUID iid;
        std::memcpy(iid, IMessage::iid, sizeof iid);
        void* made = nullptr;
        // The call may report success and still give no object, so both are checked. The returned
        // reference belongs to the caller, hence adopt.
        if (host->createInstance(iid, iid, &made) == kResultOk && made)
            message = Ptr<IMessage>::adopt(static_cast<IMessage*>(made));
    }
    if (!message)
        message = Ptr<IMessage>::adopt(new (std::nothrow) hosting::Message);
    return message;
}

void EditorFeed::setOpen(bool open)
{
    if (open == open_.load())
        return;
    if (!open)
    {
        open_.store(false);
        // The audio thread may still finish a write it began; whatever it leaves is dropped by
        // the next drain before anything is sent.
        return;
    }
    // What a late audio write left behind is thrown away before the feed opens. This drain also
    // sets sentKeyswitch_ to -1, so the reset to -2 has to follow it; the first real drain then
    // sends the keyswitch even when there is none.
    Update stale;
    drain(stale, -1);
    sentKeyswitch_ = -2;
    open_.store(true);
}

void EditorFeed::note(int key, float velocity) noexcept
{
    if (!isOpen() || key < 0 || key > 127)
        return;
    // A note goes in whole or not at all, so the reader stays aligned to Note records.
    if (notes_.writableSize() >= sizeof(Note))
        notes_.write(Note{key, std::isfinite(velocity) ? velocity : 0.0f});
}

void EditorFeed::levels(const float* peaks, int channels) noexcept
{
    if (!isOpen() || !peaks)
        return;
    channels = std::clamp(channels, 0, kMaxChannels);
    channels_.store(channels, std::memory_order_relaxed);
    for (int c = 0; c < channels; ++c)
    {
        const float peak = std::isfinite(peaks[c]) ? std::fabs(peaks[c]) : 0.0f;
        auto& held = peaks_[std::size_t(c)];
        float old = held.load(std::memory_order_relaxed);
        // Raises the held peak to the highest since the last drain: blocks of 0.3, 0.8 and 0.5
        // leave 0.8. If drain swaps in zero meanwhile, the exchange fails, `old` is reloaded and
        // the peak counts for the next update.
        while (peak > old && !held.compare_exchange_weak(old, peak, std::memory_order_relaxed))
        {
        }
    }
}

void EditorFeed::reply(const char* path, const char* signature,
                       const sfz::MessageArgument* arguments) noexcept
{
    if (!isOpen() || !path || !signature)
        return;
    const std::uint32_t size = sfz::oscPrepareMessage(packet_.data(), std::uint32_t(packet_.size()),
                                                      path, signature, arguments);
    // Room is needed for the length and the packet together, 24 bytes for a 20-byte packet. A
    // length without its packet would make the reader take later bytes for the wrong record.
    if (size == 0 || size > packet_.size() || replies_.writableSize() < sizeof size + size)
        return;
    replies_.write(size);
    replies_.write(packet_.data(), size);
}

void EditorFeed::drain(Update& update, int keyswitch)
{
    update.notes.clear();
    update.replies.clear();
    Note n{};
    // Notes beyond the limit stay in the ring for the next update; readUpdate refuses an update
    // that holds more.
    while (update.notes.size() < kMaxNotesPerUpdate && notes_.read(n))
        update.notes.push_back(n);
    update.channels = channels_.load(std::memory_order_relaxed);
    for (int c = 0; c < kMaxChannels; ++c)
        update.levels[std::size_t(c)] =
            peaks_[std::size_t(c)].exchange(0.0f, std::memory_order_relaxed);
    std::uint32_t size = 0;
    // Length and packet are written separately, so the length can be visible first. It is only
    // peeked at until the whole record is there; otherwise it stays for the next drain.
    while (replies_.readableSize() >= sizeof size && replies_.peek(size) &&
           replies_.readableSize() >= sizeof size + size)
    {
        replies_.read(size);
        const std::size_t at = update.replies.size();
        update.replies.resize(at + sizeof size + size);
        std::memcpy(update.replies.data() + at, &size, sizeof size);
        replies_.read(update.replies.data() + at + sizeof size, size);
    }
    // Sent as a reply record like those from the ring, with "i" and the number, or "N" without an
    // argument for a negative value.
    if (keyswitch != sentKeyswitch_)
    {
        sentKeyswitch_ = keyswitch;
        std::array<std::uint8_t, 64> packet{};
        sfz::MessageArgument argument{};
        argument.i = keyswitch;
        const std::uint32_t n =
            keyswitch >= 0
                ? sfz::oscPrepareMessage(packet.data(), 64, "/sw/last/current", "i", &argument)
                : sfz::oscPrepareMessage(packet.data(), 64, "/sw/last/current", "N", nullptr);
        if (n > 0 && n <= packet.size())
        {
            const std::size_t at = update.replies.size();
            update.replies.resize(at + sizeof n + n);
            std::memcpy(update.replies.data() + at, &n, sizeof n);
            std::memcpy(update.replies.data() + at + sizeof n, packet.data(), n);
        }
    }
}

void EditorFeed::writeUpdate(vst3::IAttributeList& attributes, const Update& update)
{
    attributes.setBinary(kAttributeNotes, update.notes.data(),
                         vst3::uint32(update.notes.size() * sizeof(Note)));
    // Only the channels in use are written, and readUpdate gets their count back from the size:
    // two channels make 8 bytes.
    attributes.setBinary(
        kAttributeLevels, update.levels.data(),
        vst3::uint32(std::clamp(update.channels, 0, kMaxChannels) * sizeof(float)));
    attributes.setBinary(kAttributeReplies, update.replies.data(),
                         vst3::uint32(update.replies.size()));
    attributes.setInt(kAttributeVoices, update.voices);
}

// Everything is checked before `update` is touched, so a false result leaves it as it was.
bool EditorFeed::readUpdate(vst3::IAttributeList& attributes, Update& update)
{
    const void* notes = nullptr;
    const void* levels = nullptr;
    const void* replies = nullptr;
    vst3::uint32 notesSize = 0, levelsSize = 0, repliesSize = 0;
    vst3::int64 voices = 0;
    if (attributes.getBinary(kAttributeNotes, notes, notesSize) != vst3::kResultOk ||
        attributes.getBinary(kAttributeLevels, levels, levelsSize) != vst3::kResultOk ||
        attributes.getBinary(kAttributeReplies, replies, repliesSize) != vst3::kResultOk ||
        attributes.getInt(kAttributeVoices, voices) != vst3::kResultOk)
        return false;
    if (notesSize % sizeof(Note) != 0 || notesSize / sizeof(Note) > kMaxNotesPerUpdate ||
        levelsSize % sizeof(float) != 0 || levelsSize > kMaxChannels * sizeof(float) ||
        (notesSize && !notes) || (levelsSize && !levels) || (repliesSize && !replies))
        return false;
    // Every reply record must lie inside the blob.
    const auto* bytes = static_cast<const std::uint8_t*>(replies);
    for (std::size_t at = 0; at < repliesSize;)
    {
        std::uint32_t size = 0;
        if (repliesSize - at < sizeof size)
            return false;
        std::memcpy(&size, bytes + at, sizeof size);
        // Compares with the bytes left instead of adding to `at`, which a huge size could
        // overflow. In a blob of 24 bytes a first size of 20 just fits and 21 is refused.
        if (size > repliesSize - at - sizeof size)
            return false;
        at += sizeof size + size;
    }
    update.notes.resize(notesSize / sizeof(Note));
    if (notesSize)
        std::memcpy(update.notes.data(), notes, notesSize);
    update.channels = int(levelsSize / sizeof(float));
    update.levels.fill(0.0f);
    if (levelsSize)
        std::memcpy(update.levels.data(), levels, levelsSize);
    update.replies.assign(bytes, bytes + repliesSize);
    update.voices = int(std::clamp<vst3::int64>(voices, 0, 1 << 20));
    return true;
}
} // namespace tamsel
