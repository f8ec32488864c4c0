#include "plugin-common/InstrumentDescription.h"

#include "tamsel/api/EngineApi.h"

#include <algorithm>
#include <cstring>

namespace tamsel
{
namespace
{
struct BuildContext
{
    sfz::EngineApi& engine;
    sfz::Client& client;
    std::string& blob;
    std::vector<char>& encoded;
    std::string& path;
};

void sendQuery(BuildContext& c, const char* path)
{
    c.engine.sendMessage(c.client, 0, path, "", nullptr);
}

// Sends "<prefix><n><suffix>" for every set bit n below `limit` that the blob covers.
void queryEachSetBit(BuildContext& c, const sfz::MessageBlob& slots, std::uint32_t limit,
                     const char* prefix, std::initializer_list<const char*> suffixes)
{
    const auto* bytes = static_cast<const std::uint8_t*>(slots.data);
    const std::uint64_t covered = std::uint64_t(slots.size) * 8;
    for (std::uint32_t i = 0; i < limit && i < covered; ++i)
    {
        if (!bytes || !((bytes[i / 8] >> (i % 8)) & 1u))
            continue;
        for (const char* suffix : suffixes)
        {
            c.path.assign(prefix);
            c.path += std::to_string(i);
            c.path += suffix;
            sendQuery(c, c.path.c_str());
        }
    }
}

void collectDescriptionReply(void* data, int /*delay*/, const char* path, const char* typeTags,
                             const sfz::MessageArgument* arguments)
{
    auto& c = *static_cast<BuildContext*>(data);
    if (!path || !typeTags)
        return;
    std::uint32_t size = sfz::oscPrepareMessage(c.encoded.data(), std::uint32_t(c.encoded.size()),
                                                path, typeTags, arguments);
    if (size > c.encoded.size())
    {
        c.encoded.resize(size);
        size = sfz::oscPrepareMessage(c.encoded.data(), size, path, typeTags, arguments);
    }
    c.blob.append(c.encoded.data(), size);

    const bool blob = std::strcmp(typeTags, "b") == 0 && arguments && arguments[0].b;
    if (!blob)
        return;
    // The engine's reply buffers may be reused by the nested queries: copy the slots first.
    const auto* source = arguments[0].b;
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(source->data),
                                   static_cast<const std::uint8_t*>(source->data) + source->size);
    const sfz::MessageBlob slots{copy.data(), source->size};
    if (std::strcmp(path, "/key/slots") == 0)
        queryEachSetBit(c, slots, 128, "/key", {"/label"});
    else if (std::strcmp(path, "/sw/last/slots") == 0)
        queryEachSetBit(c, slots, 128, "/sw/last/", {"/label"});
    else if (std::strcmp(path, "/cc/slots") == 0)
        queryEachSetBit(c, slots, 512, "/cc", {"/label", "/default", "/value"});
}

template <std::size_t Bits>
void copySlots(BitSlots<Bits>& slots, const sfz::MessageArgument& argument)
{
    if (!argument.b || !argument.b->data)
        return;
    const std::size_t n = std::min<std::size_t>(argument.b->size, slots.bytes.size());
    std::memcpy(slots.bytes.data(), argument.b->data, n);
}
} // namespace

std::string getDescriptionBlob(const sfz::EngineApi& engine)
{
    std::string blob;
    blob.reserve(0x20000);
    std::vector<char> encoded(1024, 0);
    std::string path;
    sfz::EngineApi keep(engine); // the engine lives at least as long as this call
    sfz::Client* client = sfz::EngineApi::createClient(nullptr);
    if (!client)
        return {};
    BuildContext context{keep, *client, blob, encoded, path};
    client->data = &context;
    sfz::EngineApi::setReceiveCallback(*client, &collectDescriptionReply);
    for (const char* query :
         {"/num_regions", "/num_groups", "/num_masters", "/num_curves", "/num_samples",
          "/root_path", "/image", "/image_controls", "/key/slots", "/sw/last/slots", "/cc/slots",
          "/sustain_or_sostenuto/slots"})
        sendQuery(context, query);
    sfz::EngineApi::deleteClient(client);
    blob.shrink_to_fit();
    return blob;
}

InstrumentDescription parseDescriptionBlob(std::string_view blob)
{
    InstrumentDescription d;
    alignas(8) std::array<std::uint8_t, 1024> argumentArea{};
    std::size_t offset = 0;
    while (offset < blob.size())
    {
        const char* path = nullptr;
        const char* tags = nullptr;
        const sfz::MessageArgument* args = nullptr;
        const std::int32_t used = sfz::oscExtractMessage(
            blob.data() + offset,
            std::uint32_t(std::min<std::size_t>(blob.size() - offset, 0xFFFFFFFFu)),
            argumentArea.data(), std::uint32_t(argumentArea.size()), &path, &tags, &args);
        if (used <= 0)
            break;
        offset += std::size_t(used);

        std::uint32_t index = 0;
        auto is = [&](const char* pattern, const char* wanted)
        { return std::strcmp(tags, wanted) == 0 && matchOscPath(pattern, path, &index); };
        auto count = [&](const char* pattern, std::int32_t& field)
        {
            if (!is(pattern, "i"))
                return false;
            field = args[0].i;
            return true;
        };
        auto text = [&](const char* pattern, std::string& field)
        {
            if (!is(pattern, "s"))
                return false;
            field = args[0].s ? args[0].s : "";
            return true;
        };
        auto labelAt = [&](const char* pattern, auto& labels)
        {
            if (!is(pattern, "s"))
                return false;
            if (index < labels.size())
                labels[index] = args[0].s ? args[0].s : "";
            return true;
        };
        auto floatAt = [&](const char* pattern, std::array<float, 512>& values)
        {
            if (!is(pattern, "f"))
                return false;
            if (index < values.size())
                values[index] = args[0].f;
            return true;
        };
        auto slots = [&](const char* pattern, auto& set)
        {
            if (!is(pattern, "b"))
                return false;
            copySlots(set, args[0]);
            return true;
        };
        count("/num_regions", d.numRegions) || count("/num_groups", d.numGroups) ||
            count("/num_masters", d.numMasters) || count("/num_curves", d.numCurves) ||
            count("/num_samples", d.numSamples) || text("/root_path", d.rootPath) ||
            text("/image", d.image) || text("/image_controls", d.imageControls) ||
            slots("/key/slots", d.keyUsed) || slots("/sw/last/slots", d.keyswitchUsed) ||
            slots("/sustain_or_sostenuto/slots", d.sustainOrSostenuto) ||
            slots("/cc/slots", d.ccUsed) || labelAt("/key&/label", d.keyLabel) ||
            labelAt("/sw/last/&/label", d.keyswitchLabel) || labelAt("/cc&/label", d.ccLabel) ||
            floatAt("/cc&/default", d.ccDefault) || floatAt("/cc&/value", d.ccValue);
    }
    return d;
}

bool matchOscPath(const char* pattern, const char* path, std::uint32_t* indices)
{
    if (!pattern || !path)
        return false;
    for (;;)
    {
        const char* amp = std::strchr(pattern, '&');
        if (!amp)
            return std::strcmp(pattern, path) == 0;
        const std::size_t before = std::size_t(amp - pattern);
        if (std::strncmp(pattern, path, before) != 0)
            return false;
        path += before;
        std::uint64_t number = 0;
        const char* digits = path;
        while (*path >= '0' && *path <= '9')
        {
            number = number * 10 + std::uint64_t(*path - '0');
            if (number > 0xFFFFFFFFull)
                return false;
            ++path;
        }
        if (path == digits)
            return false;
        if (indices)
            *indices++ = std::uint32_t(number);
        pattern = amp + 1;
    }
}
} // namespace tamsel
