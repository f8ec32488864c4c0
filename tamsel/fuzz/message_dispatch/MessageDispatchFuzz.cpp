// Fuzz target: any path, tag string and argument bytes sent to the dispatcher of an engine that
// holds a small instrument. Input layout: the path up to the first zero byte, the tag string up
// to the second, then the argument data (8 bytes per numeric tag; an "s" takes the rest of the
// input as its text, a "b" the rest as its bytes). A message must never crash, must send at most
// one reply, and a reply must carry the request's path and one of the reply tag strings with a
// well-formed argument array.
#include "tamsel/api/EngineApi.h"
#include "tamsel/messages/MessageCodec.h"
#include "tamsel/synth/Synth.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr const char* instrument = R"(
<control> label_cc7=Volume label_key60=Middle set_cc7=100
<group> group=2
<region> sample=*sine lokey=48 hikey=72 volume_oncc7=-6 cutoff=800 fil_type=lpf_2p
  cutoff_oncc1=1200 eq1_freq=1000 lfo1_freq=2 lfo1_wave=1 eg1_time1=0.5 eg1_level1=0.3
  eg1_time1_oncc3=0.2 effect1=40 ampeg_sustain_oncc4=20 pitcheg_attack=0.1 fileg_decay=0.3
<region> sample=*saw key=36 sw_last=24 sw_label=Switch loop_mode=one_shot xfin_locc1=10
  xfin_hicc1=20 start_locc20=10 start_hicc20=100
)";

sfz::Synth& engine()
{
    static std::unique_ptr<sfz::Synth> synth = []
    {
        auto made = std::make_unique<sfz::Synth>();
        require(made->loadSfzString("/virtual/fuzz.sfz", instrument));
        return made;
    }();
    return *synth;
}

struct Check
{
    const char* requestPath{nullptr};
    int requestDelay{0};
    int replies{0};
};

bool knownReplyTags(const char* tags)
{
    static const char* const known[] = {"",  "F", "T", "N",  "b",  "f",
                                        "h", "i", "s", "ff", "ii", "hh"};
    for (const char* candidate : known)
        if (std::strcmp(tags, candidate) == 0)
            return true;
    return false;
}

void receive(void* data, int delay, const char* path, const char* tags,
             const sfz::MessageArgument* arguments)
{
    auto& check = *static_cast<Check*>(data);
    ++check.replies;
    require(check.replies == 1);
    require(delay == check.requestDelay);
    require(path != nullptr && std::strcmp(path, check.requestPath) == 0);
    require(tags != nullptr && knownReplyTags(tags));
    require((arguments == nullptr) == (tags[0] == '\0'));
    if (tags[0] == 's')
        require(arguments[0].s != nullptr && std::strlen(arguments[0].s) < 1u << 20);
    if (tags[0] == 'b')
        require(arguments[0].b != nullptr &&
                (arguments[0].b->size == 16 || arguments[0].b->size == 64));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(data);
    const char* const end = begin + size;
    auto takeText = [&]() -> std::string
    {
        // An empty rest may come with no data pointer at all, which memchr must not be given.
        const auto* zero =
            begin == end ? nullptr : static_cast<const char*>(std::memchr(begin, 0, end - begin));
        const char* stop = zero != nullptr ? zero : end;
        std::string text(begin, stop);
        begin = zero != nullptr ? zero + 1 : end;
        return text;
    };
    const std::string path = takeText();
    std::string tags = takeText();
    if (tags.size() > 16)
        tags.resize(16);

    // The rest of the input: numbers 8 bytes at a time, or one text or blob.
    const std::string rest(begin, end);
    const sfz::MessageBlob blob{rest.data(), static_cast<std::uint32_t>(rest.size())};
    std::vector<sfz::MessageArgument> arguments(tags.size() + 1);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < tags.size(); ++i)
    {
        auto& argument = arguments[i];
        argument.h = 0;
        if (tags[i] == 's')
            argument.s = rest.c_str();
        else if (tags[i] == 'b')
            argument.b = &blob;
        else if (offset + 8 <= rest.size())
        {
            std::memcpy(&argument.h, rest.data() + offset, 8);
            offset += 8;
        }
    }

    Check check{path.c_str(), static_cast<int>(size % 64), 0};
    sfz::Client client{&check, &receive};
    engine().dispatchMessage(client, check.requestDelay, path.c_str(), tags.c_str(),
                             arguments.data());
    return 0;
}
