/*
 * The harness every instrument importer runs inside, and the setters that turn the values an
 * importer reads from a foreign instrument into zone settings.
 *
 * `ImportContext` fixes the part that receives the import (the selected part, clamped to 0..15),
 * shows a long-operation status in the editor for as long as it lives, stores one undo step that
 * restores the part before anything changes, appends the importer's groups and zones, carries
 * its reports and unhandled items and, at `finish`, selects the first imported zone.
 *
 * The setters take small records of optional values in the importers' own units (seconds,
 * semitones, filter kinds, modulation sources and targets). A field left unset leaves the zone's
 * value alone, except where a setter names a default. A missing required value is an importer's
 * programming error: it is reported as a "Software Error" and the zone stays unchanged.
 *
 * Threads: the serialization thread, engine mutex held, audio stopped for the whole import.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "messaging/LongOperationGuard.h"
#include "sample/SampleID.h"

namespace klvn
{
/// The sampler's own exception type: a runtime error carrying a message text.
struct KLVNError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/// An import refused because it would add more zones than one import may.
struct ImportTooLarge : KLVNError
{
    using KLVNError::KLVNError;
};
} // namespace klvn

namespace klvn::engine
{
class Engine;
class Group;
class NewGroupNamer;
class Part;
class Zone;
} // namespace klvn::engine

namespace klvn::import_support
{
class ImportContext
{
  public:
    /// Opens the import: shows `statusText`, takes the selected part (clamped to 0..15) as the
    /// target and stores one "Import" undo step of that part (coalesced with a part-stream step
    /// of the same part on top of the history). Throws what streaming the part throws.
    ImportContext(engine::Engine& engine, const std::string& statusText);
    /// Ends the long-operation status. Warnings still pending (the import gave up before
    /// `finish`) are sent as one WARN report first. When an exception leaves the import, the
    /// groups it appended and the zones it appended to earlier groups are taken out of the part
    /// again, so the part is as it was.
    ~ImportContext();

    /// The most zones one import adds. A file that makes more (a 4 MB SFZ holds 100,000
    /// generator regions, some 6 GB of zones) is refused at this bound, with the error text
    /// `tooManyZonesText`, rather than growing past the machine.
    static constexpr std::size_t maxZonesPerImport{20000};
    /// The text of that refusal.
    static std::string tooManyZonesText();

    ImportContext(const ImportContext&) = delete;
    ImportContext& operator=(const ImportContext&) = delete;
    ImportContext(ImportContext&&) = delete;
    ImportContext& operator=(ImportContext&&) = delete;

    /// Appends a new group to the target part (named by the part when `name` is empty) with
    /// automatic oversampling; returns its index.
    int addGroup(const std::string& name);
    /// Appends `zone` to group `groupIndex` of the target part and records its position. Throws
    /// `KLVNError` (and drops the zone) when the index names no group of the part, and
    /// `ImportTooLarge` when the import already added `maxZonesPerImport` zones.
    void addZone(int groupIndex, std::unique_ptr<engine::Zone> zone);
    void addWarning(const std::string& title, const std::string& text);
    void addUnhandled(const std::string& format, const std::string& key, const std::string& value);

    /// The first candidate (tried as written, then with each suffix appended) that is a regular
    /// file the sample manager loads. Throws `std::filesystem::filesystem_error` ("exists") for a
    /// file-system error other than not-found.
    std::optional<SampleID> findAndLoadSample(const std::vector<std::filesystem::path>& candidates,
                                              const std::vector<const char*>& suffixes);

    /// User reports sent at once (severity ERROR or WARN).
    void reportError(const std::string& title, const std::string& text);
    void reportWarning(const std::string& title, const std::string& text);
    /// `reportError`, then false: an importer returns it to end the import with failure.
    bool failWithError(const std::string& title, const std::string& text);
    /// A setter missed a required value: logs "Software error in <where>: <what>" and reports
    /// "Software Error" with "<where>: <what>".
    void reportSoftwareError(const std::string& where, const std::string& what);

    /// Brings every value of the groups and zones the import added into range
    /// (`clampImportedValues`), sends the unhandled items (message 1) and the warnings, selects
    /// the first imported zone and answers true; with no zone added reports "Import produced no
    /// zones" and answers false.
    bool finish();

    engine::Engine& engine;
    /// 0..15, fixed for the whole import.
    std::int32_t partIndex{0};
    engine::Part& part;

    /// (group index, zone position), one per `addZone`, in call order.
    std::vector<std::pair<std::int32_t, std::int32_t>> zonesAdded;
    /// The index of each group `addGroup` appended, in call order.
    std::vector<std::int32_t> groupsAdded;
    std::vector<std::pair<std::string, std::string>> warnings;
    std::vector<std::tuple<std::string, std::string, std::string>> unhandled;

    /// The warnings joined as "title: text; title: text" (repeats left out); empty without any.
    std::string joinedWarnings() const;

    /// `zone.setProcessorType(slot, type)`. A slot nothing has touched yet, of a zone in this
    /// engine whose routing rows name no target, retypes the same way in every zone: the first
    /// such retype of each slot and type builds its processor, later ones copy the slot's
    /// storage and keytrack state from it and share its descriptions (an import of thousands of
    /// filtered zones otherwise builds a processor and 24 KB of descriptions for each).
    void setProcessorType(engine::Zone& zone, int slot, int type);

  private:
    void sendWarnings() noexcept;
    void takeBackAddedZones() noexcept;

    std::size_t groupsBefore{0};
    std::vector<std::size_t> zoneCountsBefore;
    int exceptionsBefore{0};

    struct RetypedSlots;
    std::unique_ptr<RetypedSlots> retypedSlots;
    /// Names the groups `addGroup` appends without a name; made at the first.
    std::unique_ptr<engine::NewGroupNamer> groupNames;

    messaging::LongOperationGuard status;
    bool warningsSent{false};
};

/// Limits every value of an imported zone (group) as edits in the editor are limited: the
/// members of its records to their ranges (`clampRecordToMembers`, utils/MemberWrites.h), each
/// processor float parameter to the range its slot's description gives, every matrix row's depth to
/// +-1000 (typed depths may pass +-1; this only keeps the modulation products finite); a value
/// that is not finite takes the member's default (a depth 0). Files carry values
/// of any size (a sustain of 1e308, a modulator amount of 32767), and the engine plays and saves
/// only what an edit could have made.
void clampImportedValues(engine::Zone& zone);
void clampImportedValues(engine::Group& group);

/// Holds a zone's level to `ceilingDb` (decibels over its sample's own level) at every key it
/// plays and every value of its sources: the static level (mapping amplitude) is held at or
/// below the ceiling, and the matrix rows onto the zone's amplitude that can raise it share the
/// headroom left, scaled down together when their loudest sum would pass it. The key track
/// counts over the zone's own key range, controllers and velocity 0..1, bipolar sources -1..1.
void boundZoneLevel(engine::Zone& zone, float ceilingDb);

// ---- Imported values -----------------------------------------------------------------------

/// Key and velocity mapping. Every value is written; an unset field writes its default.
struct ImportedZoneMapping
{
    std::optional<int> rootKey{}; // required
    std::optional<int> keyStart{};
    std::optional<int> keyEnd{};
    std::optional<int> keyFadeStart{};
    std::optional<int> keyFadeEnd{};
    std::optional<int> velStart{};
    std::optional<int> velEnd{};
    std::optional<int> velFadeStart{};
    std::optional<int> velFadeEnd{};
    std::optional<float> pitchKeytrack{}; // factor, 1 is 100 %
    std::optional<float> tune{};          // semitones
};

/// One envelope: times in seconds, sustain a level 0..1, shapes -1..1.
struct ImportedEnvelope
{
    std::optional<float> delay{};
    std::optional<float> attack{};
    std::optional<float> hold{};
    std::optional<float> decay{};
    std::optional<float> sustain{};
    std::optional<float> release{};
    std::optional<float> attackShape{};
    std::optional<float> decayShape{};
    std::optional<float> releaseShape{};
};

/// One sample variant's loop (frames).
struct ImportedVariant
{
    std::optional<int> loopMode{};      // 0 during_voice, 1 while_gated, 2 for_count
    std::optional<int> loopDirection{}; // 0 forward, 1 alternate
    std::optional<std::int64_t> startLoop{};
    std::optional<std::int64_t> endLoop{};
    std::optional<std::int64_t> loopFade{};
    std::optional<bool> loopActive{};
};

struct ImportedFilter
{
    /// Filter kinds; each names a processor and its mode and slope (see `importZoneFilter`).
    enum Type : int
    {
        unsupported = 0,
        lowpass1Pole = 1,
        lowpass2Pole = 2,
        lowpass = 3,
        lowpass4Pole = 4,
        lowpass6Pole = 5,
        lowpassAlt = 6,
        highpass1Pole = 7,
        highpass2Pole = 8,
        highpass = 9,
        highpass4Pole = 10,
        highpass6Pole = 11,
        highpassAlt = 12,
        bandpass1Pole = 13,
        bandpass2Pole = 14,
        bandpass = 15,
        bandrejectSVF = 16,
        bandreject = 17,
        peaking = 18,
        allpass = 19,
        comb = 20
    };

    std::optional<int> type{};        // required
    std::optional<float> cutoff{};    // semitones relative to 440 Hz
    std::optional<float> resonance{}; // 0..1
};

struct ImportedLFO
{
    std::optional<std::int16_t> shape{}; // a modulator shape; required
    std::optional<float> rate{};
};

/// 0 zone LFO (index: its number), 1 envelope (index 0..4), 2 MIDI controller (index 0..127),
/// 3 velocity, 4 release velocity, 5 channel aftertouch, 6 polyphonic aftertouch, 7 modulation
/// wheel, 8 pitch bend, 9 key tracking.
struct ImportedSource
{
    int kind{0};
    int index{0};
};

/// 0 zone pitch, 1 processor float parameter (index: slot, subIndex: parameter 0..8), 2 envelope
/// stage (index: envelope, subIndex: stage 0..5 delay..release), 3 zone pan, 4 zone amplitude.
struct ImportedTarget
{
    int kind{0};
    int index{0};
    int subIndex{0};
};

struct ImportedModRoute
{
    ImportedSource source;
    std::optional<ImportedSource> via{};
    std::optional<int> curve{}; // copied into the row unchanged
    ImportedTarget target;
    float depth{0.f}; // in the target's own unit (semitones for pitch)
    bool active{true};
};

// ---- Setters ---------------------------------------------------------------------------------

/// Writes root key, key and velocity ranges, tracking and pitch offset (unset fields their
/// defaults) and normalises both ranges. Without rootKey nothing is written.
void importZoneMapping(engine::Zone& zone, ImportContext& context,
                       const ImportedZoneMapping& mapping);
/// Writes the set fields into envelope `egIndex` (0 the amplitude envelope); returns egIndex, or
/// -1 when the zone has no such envelope.
int importZoneEnvelope(engine::Zone& zone, ImportContext& context, int egIndex,
                       const ImportedEnvelope& envelope);
/// Writes the set fields (only those) into variant `variantIndex`.
void importZoneVariant(engine::Zone& zone, ImportContext& context, int variantIndex,
                       const ImportedVariant& variant);
/// Puts the filter's processor into slot `slot` and sets its parameters; returns (slot,
/// processor type), or (-1, 0) without a type.
std::pair<int, int> importZoneFilter(engine::Zone& zone, ImportContext& context, int slot,
                                     const ImportedFilter& filter);
/// Writes shape and, when set, rate into LFO `lfoIndex`; returns lfoIndex, or -1 without a shape.
int importZoneLFO(engine::Zone& zone, ImportContext& context, int lfoIndex, const ImportedLFO& lfo);
/// The cutoff (param 0) or resonance (param 1) of the filter in slot `slot`.
ImportedTarget filterTarget(int slot, int param);
/// Writes the route into the zone's first free routing row; returns the row, or -1.
int addImportedModRoute(engine::Zone& zone, ImportContext& context, const ImportedModRoute& route);

/// The stored envelope value of a stage lasting `seconds` (0 for 0 or less, 1 from about 25 s).
float envelopeTimeFromSeconds(double seconds) noexcept;
} // namespace klvn::import_support
