/*
 * Converts a PluginStateRecord to its bytes and back, with the fields in one fixed order that the
 * writer and the reader must share. The writer copies the values as they are, while the reader
 * checks each one as it comes and stops at the first that fails, so the reason it reports belongs
 * to that field. Paths change separators in both directions, and a path whose bytes would not
 * survive that change keeps its stored bytes beside it for the next write.
 */
#include "plugin-core/PluginStateRecord.h"

#include "plugin-common/UserSettings.h"
#include "vst3/helpers/Records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamsel
{
namespace
{
// Paths are stored with forward slashes.
std::string storedText(const std::string& path)
{
    // Going through u8string keeps the bytes UTF-8 whatever narrow encoding the system uses for
    // paths.
    const std::u8string text = pathWithForwardSlashes(path).u8string();
    return std::string(text.begin(), text.end());
}

// The path kept from a stored text, with this system's separators.
std::string keptText(const std::string& stored)
{
    const std::u8string text = pathWithNativeSeparators(stored).u8string();
    return std::string(text.begin(), text.end());
}

// The record's fields with their ranges, on the VST3 layer's record reader.
class Reader : public vst3::RecordReader
{
  public:
    using RecordReader::f32;
    using RecordReader::i32;
    using RecordReader::RecordReader;

    // The using-declarations above keep the one-argument readers visible; without them this
    // overload and the f32 one would hide the base's. Both bounds are accepted values.
    bool i32(std::int32_t& v, std::int32_t lo, std::int32_t hi, const char* what)
    {
        if (!i32(v))
            return false;
        return v >= lo && v <= hi ? true : fail(std::string(what) + " is out of range");
    }
    bool f32(float& v, float lo, float hi, const char* what)
    {
        if (!f32(v))
            return false;
        // A NaN or an infinity is refused here, so the fields of an accepted record are finite.
        return std::isfinite(v) && v >= lo && v <= hi
                   ? true
                   : fail(std::string(what) + " is out of range");
    }
    bool text(std::string& s, const char* what)
    {
        std::uint32_t n = 0;
        if (!u32(n))
            return false;
        // The length is tested before the bytes are read, so a damaged length such as 4000000000
        // is refused without asking for that many bytes.
        if (n > PluginStateRecord::kMaxPathBytes)
            return fail(std::string(what) + " is longer than the longest path");
        if (!bytes(s, n, what))
            return false;
        // A std::string can carry a zero byte, but code that takes the path as a C string would
        // see it end there.
        if (s.find('\0') != std::string::npos)
            return fail(std::string(what) + " holds a zero byte");
        return true;
    }
};
} // namespace

std::vector<std::uint8_t> writeStateRecord(const PluginStateRecord& r)
{
    // Stored bytes win over the path, so code that gives a record a new path must also empty the
    // stored one, or the old path is written.
    const auto path = [](const std::string& kept, const std::string& stored)
    { return stored.empty() ? storedText(kept) : stored; };
    vst3::RecordWriter w;
    w.u32(PluginStateRecord::kVersion);
    w.text(path(r.instrumentPath, r.storedInstrumentPath));
    w.f32(r.volume);
    w.i32(r.numVoices);
    w.i32(r.oversampling);
    w.u32(r.preloadSize);
    w.text(path(r.scalaPath, r.storedScalaPath));
    w.i32(r.scalaRootKey);
    w.f32(r.tuningFrequency);
    w.f32(r.stretchTuning);
    w.i32(r.sampleQuality);
    w.i32(r.oscillatorQuality);
    w.i32(r.freewheelingSampleQuality);
    w.i32(r.freewheelingOscillatorQuality);
    w.i32(r.sustainCancelsRelease ? 1 : 0);
    w.i32(r.lastKeyswitch);
    // The controllers go out in vector order, unsorted and unchecked. The caller keeps the numbers
    // rising and below 512, as the reader refuses the whole record otherwise.
    w.u32(std::uint32_t(r.controllers.size()));
    for (const auto& [cc, value] : r.controllers)
    {
        w.u32(cc);
        w.f32(value);
    }
    return w.take();
}

std::optional<PluginStateRecord> readStateRecord(std::span<const std::uint8_t> bytes,
                                                 std::string* error)
{
    Reader in(bytes);
    PluginStateRecord r;
    std::uint32_t version = 0, preload = 0, count = 0;
    std::int32_t sustain = 0;
    // Each step runs only if the one before it succeeded, and the order is the byte layout itself.
    // The oversampling factor needs two tests: 3 lies within 1..8 but is no power of two, so the
    // second one refuses it.
    bool ok =
        in.u32(version) &&
        (version == PluginStateRecord::kVersion ||
         in.fail("version " + std::to_string(version) + " is not version 5")) &&
        in.text(r.instrumentPath, "the instrument path") &&
        in.f32(r.volume, -60.0f, 6.0f, "the volume") &&
        in.i32(r.numVoices, 1, 256, "the polyphony") &&
        in.i32(r.oversampling, 1, 8, "the oversampling factor") &&
        (r.oversampling == 1 || r.oversampling == 2 || r.oversampling == 4 || r.oversampling == 8 ||
         in.fail("the oversampling factor is out of range")) &&
        in.u32(preload) &&
        ((preload >= 1024 && preload <= 65536) || in.fail("the preload size is out of range")) &&
        in.text(r.scalaPath, "the Scala path") &&
        in.i32(r.scalaRootKey, 0, 127, "the Scala root key") &&
        in.f32(r.tuningFrequency, 300.0f, 500.0f, "the tuning frequency") &&
        in.f32(r.stretchTuning, 0.0f, 1.0f, "the stretched tuning") &&
        in.i32(r.sampleQuality, 0, 10, "the sample quality") &&
        in.i32(r.oscillatorQuality, 0, 3, "the oscillator quality") &&
        in.i32(r.freewheelingSampleQuality, 0, 10, "the freewheeling sample quality") &&
        in.i32(r.freewheelingOscillatorQuality, 0, 3, "the freewheeling oscillator quality") &&
        in.i32(sustain, 0, 1, "the sustain-cancels-release switch") &&
        in.i32(r.lastKeyswitch, -1, 127, "the last keyswitch") && in.u32(count) &&
        (count <= PluginStateRecord::kMaxControllers ||
         in.fail("the controller count is out of range"));
    // The count is at most 512 by now. Each number must exceed the last one kept, so 7 then 10
    // passes, while 7 then 7 or 10 then 7 ends the loop.
    for (std::uint32_t i = 0; ok && i < count; ++i)
    {
        std::uint32_t cc = 0;
        float value = 0;
        ok = in.u32(cc) &&
             ((cc < PluginStateRecord::kMaxControllers &&
               (r.controllers.empty() || cc > r.controllers.back().first)) ||
              in.fail("controller numbers are out of range or out of order")) &&
             in.f32(value, 0.0f, 1.0f, "a controller value");
        if (ok)
            r.controllers.emplace_back(cc, value);
    }
    // Bytes left over after the last controller refuse the record too. The end is tested only when
    // all went well, so an earlier reason stays in place.
    ok = ok && in.atEnd();
    if (!ok)
    {
        if (error)
            *error = in.error();
        return std::nullopt;
    }
    r.preloadSize = preload;
    r.sustainCancelsRelease = sustain != 0;
    const auto keep = [](std::string& path, std::string& stored)
    {
        // Tries the round trip a later write would make. A stored `kits\a.sfz` would come back as
        // `kits/a.sfz`, so its bytes are kept; a stored `kits/a.sfz` comes back the same and
        // `stored` stays empty. The comparison needs the bytes as read, so `path` is replaced
        // last.
        const std::string kept = keptText(path);
        if (storedText(kept) != path)
            stored = path;
        path = kept;
    };
    keep(r.instrumentPath, r.storedInstrumentPath);
    keep(r.scalaPath, r.storedScalaPath);
    return r;
}
} // namespace tamsel
