/*
 * Instrument files that are not SFZ text, turned into SFZ text in memory when they are loaded:
 * a bare audio file becomes one region that plays it, a DecentSampler preset (".dspreset", XML)
 * becomes SFZ groups and regions.
 *
 * Each kind is one `InstrumentFormat` object per process (made on first use, thread-safe), which
 * names the kind, recognises its files by extension and makes importers. An importer holds no
 * data; it is made for one conversion and destroyed by the caller. Conversions touch nothing
 * shared but the program's log and may run on several threads at once.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sfz
{
class EngineApi;
class InstrumentImporter;

class InstrumentFormat
{
  public:
    virtual ~InstrumentFormat() = default;
    /// A constant text naming the kind.
    virtual const char* name() const noexcept = 0;
    /// Whether the file's extension is one of the kind's (ASCII letters compared without case).
    virtual bool matchesFilePath(const std::filesystem::path& path) const = 0;
    /// A new importer of the kind, owned by the caller.
    virtual std::unique_ptr<InstrumentImporter> createImporter() const = 0;
};

class InstrumentImporter
{
  public:
    virtual ~InstrumentImporter() = default;
    virtual const InstrumentFormat& getFormat() const noexcept = 0;
    /// The SFZ text (UTF-8) of the file; empty after an error line in the program's log.
    virtual std::string convertToSfz(const std::filesystem::path& path) const = 0;
};

class AudioFileInstrumentFormat final : public InstrumentFormat
{
  public:
    static const AudioFileInstrumentFormat& getInstance();
    const char* name() const noexcept override { return "Audio file"; }
    bool matchesFilePath(const std::filesystem::path& path) const override;
    std::unique_ptr<InstrumentImporter> createImporter() const override;
};

class AudioFileInstrumentImporter final : public InstrumentImporter
{
  public:
    const InstrumentFormat& getFormat() const noexcept override;
    /// "<region>sample=" and the file name, without a line feed; empty (after an error line)
    /// for a name that SFZ text cannot hold as a value.
    std::string convertToSfz(const std::filesystem::path& path) const override;
};

class DecentSamplerInstrumentFormat final : public InstrumentFormat
{
  public:
    static const DecentSamplerInstrumentFormat& getInstance();
    const char* name() const noexcept override { return "DecentSampler instrument"; }
    bool matchesFilePath(const std::filesystem::path& path) const override;
    std::unique_ptr<InstrumentImporter> createImporter() const override;
};

class DecentSamplerInstrumentImporter final : public InstrumentImporter
{
  public:
    /// Presets larger than this are refused unread.
    static constexpr std::uintmax_t maxPresetBytes{std::uintmax_t{16} << 20};

    const InstrumentFormat& getFormat() const noexcept override;
    std::string convertToSfz(const std::filesystem::path& path) const override;
};

/// The SFZ text of a DecentSampler preset held in memory (any encoding pugixml detects); empty
/// after an error line.
std::string convertDecentSamplerText(std::span<const char> document);

/// The extension of the path's file name: from its last '.' that is not the name's first
/// character; empty for a name without one, a one-character name and "..".
std::string fileNameExtension(const std::filesystem::path& path);
} // namespace sfz

namespace tamsel
{
/// The registered formats in the order they are asked: audio files, then DecentSampler presets.
std::span<const sfz::InstrumentFormat* const> getInstrumentFormats();
/// The first registered format that claims the file, or null.
const sfz::InstrumentFormat* findInstrumentFormat(const std::filesystem::path& path);
/// Loads the file into the engine: as SFZ when no format claims it, else converted by the
/// format's importer and loaded as SFZ text under the path with ".sfz" appended (relative sample
/// paths resolve from the file's folder). `formatName` (when given) receives the format's name
/// after a converted file loaded, null otherwise. A conversion that yields no text is a failed
/// load and leaves the engine as it was.
bool loadInstrumentThroughFormats(sfz::EngineApi& engine, const std::string& path,
                                  const char** formatName = nullptr);
} // namespace tamsel
