// Helpers of the dispatcher tests: a client that writes every reply down as one line of text
// ("<path> <tags> <values>"), and an engine that answers one message at a time.
#pragma once

#include "tamsel/api/EngineApi.h"
#include "tamsel/messages/MessageCodec.h"
#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dispatcher_test
{
/// Every reply as text: the path, the tag string, then one field per argument ("f" with %g,
/// blobs as the hex of their bytes); a reply without argument array ends with "-".
struct Recorder
{
    std::vector<std::string> replies;
    std::vector<int> delays;

    static void receive(void* data, int delay, const char* path, const char* tags,
                        const sfz::MessageArgument* arguments)
    {
        auto& self = *static_cast<Recorder*>(data);
        std::string line = std::string(path) + " " + tags;
        if (arguments == nullptr)
            line += " -";
        for (std::size_t i = 0; arguments != nullptr && tags[i] != '\0'; ++i)
        {
            char field[64];
            const auto& argument = arguments[i];
            switch (tags[i])
            {
            case 'f':
                std::snprintf(field, sizeof field, " %g", static_cast<double>(argument.f));
                line += field;
                break;
            case 'i':
                line += " " + std::to_string(argument.i);
                break;
            case 'h':
                line += " " + std::to_string(argument.h);
                break;
            case 's':
                line += std::string(" '") + argument.s + "'";
                break;
            case 'b':
            {
                line += " ";
                const auto* bytes = static_cast<const unsigned char*>(argument.b->data);
                for (std::uint32_t n = 0; n < argument.b->size; ++n)
                {
                    std::snprintf(field, sizeof field, "%02x", bytes[n]);
                    line += field;
                }
                break;
            }
            default:
                break;
            }
        }
        self.replies.push_back(line);
        self.delays.push_back(delay);
    }
};

struct Engine
{
    std::unique_ptr<sfz::Synth> synth{std::make_unique<sfz::Synth>()};
    Recorder recorder;
    sfz::Client client{&recorder, &Recorder::receive};

    bool load(std::string_view text) { return synth->loadSfzString("/virtual/dispatch.sfz", text); }
    sfz::Synth::Impl& impl() { return synth->getImpl(); }
    sfz::Region& region(std::size_t position) { return impl().layers.at(position)->getRegion(); }

    /// Sends one message and returns the replies it caused.
    std::vector<std::string> send(const char* path, const char* tags = "",
                                  const sfz::MessageArgument* arguments = nullptr, int delay = 0)
    {
        recorder.replies.clear();
        recorder.delays.clear();
        synth->dispatchMessage(client, delay, path, tags, arguments);
        return recorder.replies;
    }
    /// The one reply of a query, or "" when it stayed silent (several replies fail the test
    /// through the text joined with " | ").
    std::string ask(const char* path, const char* tags = "")
    {
        const auto replies = send(path, tags);
        std::string joined;
        for (const auto& reply : replies)
            joined += (joined.empty() ? "" : " | ") + reply;
        return joined;
    }
    void setInt(const char* path, std::int32_t value)
    {
        sfz::MessageArgument argument{};
        argument.i = value;
        send(path, "i", &argument);
    }
    void setText(const char* path, const char* text)
    {
        sfz::MessageArgument argument{};
        argument.s = text;
        send(path, "s", &argument);
    }
};
} // namespace dispatcher_test
