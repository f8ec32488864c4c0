#include "editor-services/ResourceLoaders.h"

#include <cstdint>

#include "editor-responses/EmbeddedAssets.h"
#include "nxa/jucegui/components/EmbeddedResources.h"

namespace klvn::ui::app
{
namespace
{
// The screens' files are built into the asset table under "resources/"; the fonts and glyphs
// are the widget library's.
constexpr std::string_view screenPrefix{"resources/"};

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Whether the bytes are an OpenType or TrueType font whose table directory lies inside them.
// JUCE's FreeType typeface reads the face of bytes that failed to load as a font, so nothing
// else may reach it.
bool looksLikeFont(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 12)
        return false;
    const auto tag = bigEndian32(bytes.data());
    if (tag != 0x00010000u && tag != 0x4F54544Fu /* OTTO */ && tag != 0x74727565u /* true */)
        return false;
    const std::size_t tables = (std::size_t{bytes[4]} << 8) | bytes[5];
    if (tables == 0 || bytes.size() < 12 + 16 * tables)
        return false;
    for (std::size_t t = 0; t < tables; ++t)
    {
        const auto* record = bytes.data() + 12 + 16 * t;
        const std::uint64_t offset = bigEndian32(record + 8), length = bigEndian32(record + 12);
        if (offset + length > bytes.size())
            return false;
    }
    return true;
}
} // namespace

std::optional<std::span<const unsigned char>> resourceBytes(std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    std::string key(screenPrefix);
    key += path;
    if (const auto* asset = findBuiltInAsset(key))
        return std::span<const unsigned char>(asset->bytes, asset->size);
    return nxa::jucegui::resources::find(path);
}

juce::Typeface::Ptr loadTypefaceFromResources(const std::string& path)
{
    const auto bytes = resourceBytes(path);
    if (!bytes || !looksLikeFont(*bytes))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(bytes->data(), bytes->size());
}

std::unique_ptr<juce::Drawable> loadSvgFromResources(const std::string& path)
{
    const auto bytes = resourceBytes(path);
    if (!bytes || bytes->empty())
        return nullptr;
    return juce::Drawable::createFromImageData(bytes->data(), bytes->size());
}

std::string loadTextFromResources(const std::string& path)
{
    const auto bytes = resourceBytes(path);
    if (!bytes)
        return {};
    return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

juce::Font loadMonospaceFont(float height)
{
    if (const auto face = loadTypefaceFromResources("fonts/AnonymousPro/AnonymousPro-Regular.ttf"))
        return juce::Font(face).withHeight(height);
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}
} // namespace klvn::ui::app
