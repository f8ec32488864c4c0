#include "plugin-common/InstrumentFormats.h"

#include "logging/Log.h"
#include "tamsel/api/EngineApi.h"
#include "tamsel/parser/Opcode.h"
#include "tamsel/utility/TextHash.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <vector>

namespace sfz
{
namespace
{
namespace fs = std::filesystem;

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool hasExtension(const fs::path& path, const std::array<std::string_view, N>& extensions)
{
    const std::string extension = fileNameExtension(path);
    if (extension.empty())
        return false;
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view e) { return equalIgnoringAsciiCase(extension, e); });
}

constexpr std::array<std::string_view, 8> audioExtensions{".wav", ".flac", ".ogg",  ".mp3",
                                                          ".aif", ".aiff", ".aifc", ".wv"};
constexpr std::array<std::string_view, 1> presetExtensions{".dspreset"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// A value that SFZ text cannot carry as it stands: a line end would start a new line (a header,
// a directive), '<' a header inside the line, "//" or "/*" a comment, '$' a variable, and blanks
// followed by a name and '=' the next opcode; blanks around the value are trimmed. Such a value
// would be read as something other than what the file said.
bool breaksSfzLine(std::string_view value)
{
    if (value.empty() || isBlank(value.front()) || isBlank(value.back()))
        return true;
    if (value.find_first_of(std::string_view("\r\n\f\v<$\0", 7)) != std::string_view::npos ||
        value.find("//") != std::string_view::npos || value.find("/*") != std::string_view::npos)
        return true;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (!isBlank(value[i]) || (i + 1 < value.size() && isBlank(value[i + 1])))
            continue;
        // The word after a run of blanks.
        const std::string_view after = value.substr(i + 1);
        if (after.starts_with("#define") || after.starts_with("#include"))
            return true;
        std::size_t end = 0;
        while (end < after.size() && isNameChar(after[end]))
            ++end;
        if (end > 0 && end < after.size() && after[end] == '=')
            return true;
    }
    return false;
}

// A relative path that climbs out of the preset's folder.
bool climbsOut(std::string_view value)
{
    std::string text(value);
    std::replace(text.begin(), text.end(), '\\', '/');
    const fs::path path(text);
    if (path.is_absolute())
        return false;
    const fs::path normal = path.lexically_normal();
    return !normal.empty() && *normal.begin() == "..";
}

// Optional sign and decimal digits at the start of the value, as a signed 64-bit integer.
std::optional<std::int64_t> readInteger(std::string_view value)
{
    std::size_t end = 0;
    if (end < value.size() && (value[end] == '+' || value[end] == '-'))
        ++end;
    const std::size_t digits = end;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9')
        ++end;
    if (end == digits)
        return std::nullopt;
    const std::size_t from = value[0] == '+' ? 1 : 0;
    std::int64_t result = 0;
    const auto [ptr, error] = std::from_chars(value.data() + from, value.data() + end, result);
    if (error != std::errc() || ptr != value.data() + end)
        return std::nullopt;
    return result;
}

// Optional sign, digits, optional fraction, optional exponent at the start of the value; the
// rest of the value in `rest`.
std::optional<double> readNumber(std::string_view value, std::string_view* rest = nullptr)
{
    auto digitsFrom = [&](std::size_t i)
    {
        while (i < value.size() && value[i] >= '0' && value[i] <= '9')
            ++i;
        return i;
    };
    std::size_t end = 0;
    if (end < value.size() && (value[end] == '+' || value[end] == '-'))
        ++end;
    const std::size_t integerEnd = digitsFrom(end);
    if (integerEnd == end)
        return std::nullopt;
    end = integerEnd;
    if (end < value.size() && value[end] == '.')
    {
        const std::size_t fractionEnd = digitsFrom(end + 1);
        if (fractionEnd > end + 1)
            end = fractionEnd;
    }
    if (end < value.size() && (value[end] == 'e' || value[end] == 'E'))
    {
        std::size_t i = end + 1;
        if (i < value.size() && (value[i] == '+' || value[i] == '-'))
            ++i;
        const std::size_t exponentEnd = digitsFrom(i);
        if (exponentEnd > i)
            end = exponentEnd;
    }
    const std::size_t from = value[0] == '+' ? 1 : 0;
    double result = 0.0;
    const auto [ptr, error] = std::from_chars(value.data() + from, value.data() + end, result);
    if (error != std::errc() || ptr != value.data() + end)
        return std::nullopt;
    if (rest)
        *rest = value.substr(end);
    return result;
}

class SfzWriter
{
  public:
    SfzWriter()
    {
        out_.imbue(std::locale::classic());
        out_.precision(6);
    }

    void line(std::string_view text) { out_ << text << '\n'; }
    void integer(std::string_view opcode, std::string_view value)
    {
        if (const auto number = readInteger(value))
            out_ << opcode << '=' << *number << '\n';
    }
    void number(std::string_view opcode, std::string_view value, double scale = 1.0)
    {
        if (const auto number = readNumber(value))
            out_ << opcode << '=' << *number * scale << '\n';
    }
    void text(std::string_view start, std::string_view value)
    {
        if (!breaksSfzLine(value))
            out_ << start << value << '\n';
    }
    void attributes(const pugi::xml_node& element);
    std::string result() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

void SfzWriter::attributes(const pugi::xml_node& element)
{
    std::vector<Opcode> opcodes;
    for (const pugi::xml_attribute& attribute : element.attributes())
    {
        Opcode opcode(attribute.name(), {});
        opcode.value = attribute.value(); // the value text as written, untrimmed
        opcodes.push_back(std::move(opcode));
    }
    // The root note first, so that loNote and hiNote override the key range it sets.
    std::stable_partition(opcodes.begin(), opcodes.end(),
                          [](const Opcode& o) { return o.patternHash == hashText("rootNote"); });

    for (const Opcode& o : opcodes)
    {
        const std::string_view v = o.value;
        switch (o.patternHash)
        {
        case hashText("path"):
            if (!climbsOut(v))
                text("sample=", v);
            break;
        case hashText("rootNote"):
            integer("key", v);
            break;
        case hashText("loNote"):
            integer("lokey", v);
            break;
        case hashText("hiNote"):
            integer("hikey", v);
            break;
        case hashText("loVel"):
            integer("lovel", v);
            break;
        case hashText("hiVel"):
            integer("hivel", v);
            break;
        case hashText("start"):
            integer("offset", v);
            break;
        case hashText("end"):
            integer("end", v);
            break;
        case hashText("tuning"):
            number("transpose", v);
            break;
        case hashText("volume"):
        {
            // A level in decibels ("-6dB", "-6 dB") is the volume; a plain number is a linear
            // gain, which SFZ states as a percentage.
            std::string_view rest;
            if (const auto level = readNumber(v, &rest))
            {
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                    rest.remove_prefix(1);
                if (rest == "dB")
                    out_ << "volume=" << *level << '\n';
                else
                    out_ << "amplitude=" << *level * 100.0 << '\n';
            }
            break;
        }
        case hashText("pan"):
            number("pan", v);
            break;
        case hashText("trigger"):
            text("trigger=", v);
            break;
        case hashText("loopStart"):
            integer("loop_start", v);
            break;
        case hashText("loopEnd"):
            integer("loop_end", v);
            break;
        case hashText("loopCrossfade"):
            number("loop_crossfade", v, 1.0 / 44100.0);
            break;
        case hashText("loopEnabled"):
            line(v == "true" ? "loop_mode=loop_continuous" : "loop_mode=no_loop");
            break;
        case hashText("attack"):
            number("ampeg_attack", v);
            break;
        case hashText("decay"):
            number("ampeg_decay", v);
            break;
        case hashText("sustain"):
            number("ampeg_sustain", v, 100.0);
            break;
        case hashText("release"):
            number("ampeg_release", v);
            break;
        case hashText("seqPosition"):
            integer("seq_position", v);
            break;
        case hashText("ampVeltrack"):
            number("amp_veltrack", v, 100.0); // a fraction; SFZ takes a percentage
            break;
        case hashText("onLoCC&"):
            if (!o.parameters.empty())
                integer("on_locc" + std::to_string(o.parameters[0]), v);
            break;
        case hashText("onHiCC&"):
            if (!o.parameters.empty())
                integer("on_hicc" + std::to_string(o.parameters[0]), v);
            break;
        default:
            break;
        }
    }
}

std::string convertDocument(const pugi::xml_document& document)
{
    const pugi::xml_node root = document.child("DecentSampler");
    if (!root)
    {
        logging::write(logging::Level::error,
                       "[tamsel] dspreset: missing <DecentSampler> element\n");
        return {};
    }
    SfzWriter sfz;
    const std::string_view image = root.child("ui").attribute("bgImage").value();
    if (!image.empty() && !climbsOut(image))
        sfz.text("<control> image=", image);
    const pugi::xml_node groups = root.child("groups");
    sfz.line("<global>");
    sfz.attributes(groups);
    for (const pugi::xml_node& group : groups.children("group"))
    {
        sfz.line("<group>");
        sfz.attributes(group);
        for (const pugi::xml_node& sample : group.children("sample"))
        {
            sfz.line("<region>");
            sfz.attributes(sample);
        }
    }
    return sfz.result();
}
} // namespace

std::string fileNameExtension(const fs::path& path)
{
    const std::string name = path.filename().string();
    if (name.size() <= 1 || name == "..")
        return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

const AudioFileInstrumentFormat& AudioFileInstrumentFormat::getInstance()
{
    static const AudioFileInstrumentFormat instance;
    return instance;
}

bool AudioFileInstrumentFormat::matchesFilePath(const fs::path& path) const
{
    return hasExtension(path, audioExtensions);
}

std::unique_ptr<InstrumentImporter> AudioFileInstrumentFormat::createImporter() const
{
    return std::make_unique<AudioFileInstrumentImporter>();
}

const InstrumentFormat& AudioFileInstrumentImporter::getFormat() const noexcept
{
    return AudioFileInstrumentFormat::getInstance();
}

std::string AudioFileInstrumentImporter::convertToSfz(const fs::path& path) const
{
    const std::u8string utf8 = path.filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    if (name.empty() || breaksSfzLine(name))
    {
        logging::writeFormatted(logging::Level::error,
                                "[tamsel] audio file: the name %s cannot be written as SFZ\n",
                                name.c_str());
        return {};
    }
    return "<region>sample=" + name;
}

const DecentSamplerInstrumentFormat& DecentSamplerInstrumentFormat::getInstance()
{
    static const DecentSamplerInstrumentFormat instance;
    return instance;
}

bool DecentSamplerInstrumentFormat::matchesFilePath(const fs::path& path) const
{
    return hasExtension(path, presetExtensions);
}

std::unique_ptr<InstrumentImporter> DecentSamplerInstrumentFormat::createImporter() const
{
    return std::make_unique<DecentSamplerInstrumentImporter>();
}

const InstrumentFormat& DecentSamplerInstrumentImporter::getFormat() const noexcept
{
    return DecentSamplerInstrumentFormat::getInstance();
}

std::string DecentSamplerInstrumentImporter::convertToSfz(const fs::path& path) const
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > maxPresetBytes)
    {
        logging::write(logging::Level::error, "[tamsel] dspreset: cannot load xml\n");
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(bytes.data(), std::streamsize(bytes.size())))
    {
        logging::write(logging::Level::error, "[tamsel] dspreset: cannot load xml\n");
        return {};
    }
    return convertDecentSamplerText(bytes);
}

std::string convertDecentSamplerText(std::span<const char> text)
{
    if (text.size() > DecentSamplerInstrumentImporter::maxPresetBytes)
    {
        logging::write(logging::Level::error, "[tamsel] dspreset: cannot load xml\n");
        return {};
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
    {
        logging::write(logging::Level::error, "[tamsel] dspreset: cannot load xml\n");
        return {};
    }
    return convertDocument(document);
}
} // namespace sfz

namespace tamsel
{
std::span<const sfz::InstrumentFormat* const> getInstrumentFormats()
{
    static const std::array<const sfz::InstrumentFormat*, 2> formats{
        &sfz::AudioFileInstrumentFormat::getInstance(),
        &sfz::DecentSamplerInstrumentFormat::getInstance()};
    return formats;
}

const sfz::InstrumentFormat* findInstrumentFormat(const std::filesystem::path& path)
{
    for (const sfz::InstrumentFormat* format : getInstrumentFormats())
        if (format->matchesFilePath(path))
            return format;
    return nullptr;
}

bool loadInstrumentThroughFormats(sfz::EngineApi& engine, const std::string& path,
                                  const char** formatName)
{
    if (formatName)
        *formatName = nullptr;
    const std::filesystem::path file(path);
    const sfz::InstrumentFormat* format = findInstrumentFormat(file);
    if (!format)
        return sfz::synthLoadFile(engine.handle(), path.c_str());
    std::string text;
    {
        const auto importer = format->createImporter();
        text = importer->convertToSfz(file);
    }
    if (text.empty())
        return false;
    std::filesystem::path virtualPath(path + ".sfz");
    if (!engine.loadSfzString(virtualPath, text))
        return false;
    if (formatName)
        *formatName = format->name();
    return true;
}
} // namespace tamsel
