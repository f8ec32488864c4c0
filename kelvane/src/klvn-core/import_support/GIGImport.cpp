// The GIG importer: every instrument becomes a group, every region one zone per velocity split
// and per layer. Other dimensions are read at their first zone, with a warning.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <libgig/RIFF.h>
#include <libgig/gig.h>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "infrastructure/MD5.h"
#include "infrastructure/PathText.h"
#include "messaging/MessageController.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "import_support/import_harness.h"
#include "sample/loaders/ContainerStructure.h"

namespace klvn::sample
{
namespace
{
namespace is = import_support;

// Reads a GIG file through libgig and adds zones to the selected part. run() checks and opens the
// file, numbers its samples and makes one group per instrument; importRegion works out which
// dimension regions stand for velocity splits and layers, and importZone turns each of them into a
// zone. The three share the open file, its digest and the sample numbers, which run() must set
// before any region is imported. Warnings and errors collect in the shared context, and importGIG
// turns exceptions into reports.
std::string gigDimensionName(int type)
{
    switch (type)
    {
    case 0x01:
        return "modwheel";
    case 0x02:
        return "breath";
    case 0x04:
        return "foot";
    case 0x05:
        return "portamentotime";
    case 0x0c:
        return "effect1";
    case 0x0d:
        return "effect2";
    case 0x40:
        return "sustainpedal";
    case 0x80:
        return "samplechannel";
    case 0x83:
        return "aftertouch";
    case 0x84:
        return "releasetrigger";
    case 0x85:
        return "keyboard/keyswitch";
    case 0x86:
        return "roundrobin";
    case 0x87:
        return "random";
    case 0x88:
        return "smartmidi";
    case 0x89:
        return "roundrobinkeyboard";
    default:
        return "unknown(" + std::to_string(type) + ")";
    }
}

struct GIGImport
{
    GIGImport(const std::filesystem::path& path, engine::Engine& engine)
        : path(path), engine(engine),
          context(engine, "Loading GIG '" + infrastructure::pathToUtf8(path) + "'")
    {
    }

    // A reference, so the caller's path must outlive this object; importGIG keeps both within one
    // call.
    const std::filesystem::path& path;
    engine::Engine& engine;
    is::ImportContext context;
    std::string digest;
    // Maps libgig's sample pointers to their position in the file, the number by which the sample
    // manager is asked to load them.
    std::map<const gig::Sample*, int> sampleNumbers;
    // Points at a local of run(), so it may be used only by what run() calls while it works.
    gig::File* file{nullptr};

    bool run(int instrumentIndex);
    void importRegion(gig::Region& region, int groupIndex);
    void importZone(gig::Region& region, gig::DimensionRegion& dr, int groupIndex, int velLow,
                    int velHigh);
};

bool GIGImport::run(int instrumentIndex)
{
    // Done before libgig opens the file, so that a file with a structure problem is refused
    // without being parsed by the library.
    if (const auto problem = gigStructureProblem(path))
        return context.failWithError("GIG Load Error", *problem);
    // Declared before the gig::File that reads through it, so it is destroyed after it.
    RIFF::File riff(infrastructure::pathToUtf8(path));
    gig::File gigFile(&riff);
    file = &gigFile;
    digest = infrastructure::MD5::hexDigestOfFile(path);
    int number = 0;
    // The numbers follow libgig's own iteration order, starting at 0.
    for (auto* s = file->GetFirstSample(); s; s = file->GetNextSample())
        sampleNumbers[s] = number++;

    const int count = static_cast<int>(file->Instruments);
    int first = 0;
    int last = count - 1;
    if (instrumentIndex >= 0)
    {
        // Indices count from 0 but messages from 1: index 4 is reported as instrument 5.
        if (instrumentIndex >= count)
            return context.failWithError("GIG Load Error", "The file has no instrument " +
                                                               std::to_string(instrumentIndex + 1));
        first = last = instrumentIndex;
    }
    for (int i = first; i <= last; ++i)
    {
        auto* instrument = file->GetInstrument(static_cast<unsigned>(i));
        if (!instrument)
            return context.failWithError("GIG Load Error",
                                         "Instrument " + std::to_string(i + 1) + " cannot be read");
        std::string name = "Instrument " + std::to_string(i + 1);
        if (instrument->pInfo)
            name = instrument->pInfo->Name;
        const int groupIndex = context.addGroup(name);
        for (auto* region = instrument->GetFirstRegion(); region;
             region = instrument->GetNextRegion())
            importRegion(*region, groupIndex);
    }
    // Cleared because the object it points at ends with this function.
    file = nullptr;
    return context.finish();
}

// A region's sounds lie in one table whose index packs a few bits per dimension. The first loop
// finds where the velocity and layer bits sit, and the second builds an index for each pair of
// split and layer.
void GIGImport::importRegion(gig::Region& region, int groupIndex)
{
    int velocityDim{-1}, velocityShift{0}, layerDim{-1}, layerShift{0};
    // Position of the current dimension's lowest bit. With 2 bits of velocity followed by 1 bit of
    // layer, the shifts are 0 and 2, and split 3 of layer 1 has index (1 << 2) | 3 = 7.
    int shift{0};
    // libgig's table of definitions has eight entries, so a larger count must not be followed.
    const int dims = static_cast<int>(std::min<unsigned>(region.Dimensions, 8));
    for (int d = 0; d < dims; ++d)
    {
        const auto& def = region.pDimensionDefinitions[d];
        const int type = static_cast<int>(def.dimension);
        if (type == 0x82)
        {
            velocityDim = d;
            velocityShift = shift;
        }
        else if (type == 0x81)
        {
            layerDim = d;
            layerShift = shift;
        }
        else if (type != 0)
            context.addWarning("GIG dimension",
                               gigDimensionName(type) +
                                   " (collapsed to first zone) \xE2\x80\x94 see end-of-file plan");
        // Advanced for collapsed dimensions too, as they take up index bits as well. Their bits
        // stay 0 in the index built below, which selects their first zone.
        shift += def.bits;
    }
    // A zone count of 0 is raised to 1, so the loops run and the division in upperLimit has a
    // divisor.
    const int splits =
        velocityDim >= 0 ? std::max<int>(1, region.pDimensionDefinitions[velocityDim].zones) : 1;
    const int layers =
        layerDim >= 0 ? std::max<int>(1, region.pDimensionDefinitions[layerDim].zones) : 1;
    // The table has 256 entries and may have gaps; an index past it is answered like a gap, with
    // null.
    const auto dimensionRegion = [&](unsigned index) -> gig::DimensionRegion*
    { return index < 256 ? region.pDimensionRegions[index] : nullptr; };

    // Highest velocity of split i. The per-dimension limit is taken first, then the older velocity
    // limit, and if both are 0 the range is divided evenly: split 1 of 4 ends at 128 * 2 / 4 - 1 =
    // 63. Call it only when there is a velocity dimension, since velocityDim is used as an index.
    const auto upperLimit = [&](int i)
    {
        // Reads the entry with the other dimension bits at 0, so the layers of a split share its
        // velocity range.
        auto* dr = dimensionRegion(static_cast<unsigned>(i) << velocityShift);
        if (!dr)
            return 127;
        int limit = dr->DimensionUpperLimits[velocityDim];
        if (limit == 0)
            limit = dr->VelocityUpperLimit;
        if (limit == 0)
            limit = 128 * (i + 1) / splits - 1;
        return limit;
    };

    for (int v = 0; v < splits; ++v)
    {
        int velLow = region.VelocityRange.low;
        int velHigh = region.VelocityRange.high;
        if (velocityDim >= 0)
        {
            // Each split begins one above the end of the one before: limits 40, 90 and 127 give
            // 0..40, 41..90 and 91..127. Without a velocity dimension the region's own range
            // stands.
            velLow = v == 0 ? 0 : upperLimit(v - 1) + 1;
            velHigh = upperLimit(v);
        }
        for (int l = 0; l < layers; ++l)
        {
            const unsigned index =
                (layerDim >= 0 ? static_cast<unsigned>(l) << layerShift : 0u) |
                (velocityDim >= 0 ? static_cast<unsigned>(v) << velocityShift : 0u);
            auto* dr = dimensionRegion(index);
            // Checks that the sample is a numbered one, because importZone looks it up with
            // operator[], which would insert number 0 for an unknown pointer and so pick the first
            // sample.
            if (!dr || !dr->pSample || !sampleNumbers.count(dr->pSample))
                continue;
            importZone(region, *dr, groupIndex, velLow, velHigh);
        }
    }
}

// Builds one zone from one dimension region. It returns without adding anything if the sample does
// not load, has no frames or cannot be attached; otherwise the zone goes to the context as the
// last step.
void GIGImport::importZone(gig::Region& region, gig::DimensionRegion& dr, int groupIndex,
                           int velLow, int velHigh)
{
    auto& manager = *engine.sampleManager;
    const auto id = manager.loadSampleFromGIG(path, digest, file, sampleNumbers[dr.pSample]);
    if (!id)
        return;
    const auto loaded = manager.getSample(*id);
    // A sample without frames has nothing to play: skipped like one that does not load.
    if (!loaded || loaded->frameCount == 0)
        return;
    // This is the digest of the whole GIG file, so the samples taken from it share the same value.
    loaded->md5Sum = digest;

    auto zone = std::make_unique<engine::Zone>(*id);
    zone->engine = &engine;
    // The key range comes from the region, the velocity range from the caller and the root key
    // from the dimension region. Fine tuning is in cents: -50 becomes -0.5 semitones.
    is::importZoneMapping(*zone, context,
                          {.rootKey = dr.UnityNote,
                           .keyStart = region.KeyRange.low,
                           .keyEnd = region.KeyRange.high,
                           .velStart = velLow,
                           .velEnd = velHigh,
                           .tune = static_cast<float>(dr.FineTune) * 0.01f});
    // Attached before the start offset is applied, since that is limited by endSample.
    if (!zone->attachToSample(manager, 0, 2 | 4))
    {
        context.reportWarning("GIG Import", "Zone unable to attach to sample; skipping");
        return;
    }
    auto& v0 = zone->variantData.variants[0];
    const std::int64_t length = loaded ? static_cast<std::int64_t>(loaded->frameCount) : 0;
    if (dr.SampleStartOffset != 0)
    {
        // Kept inside the sample, so that playback never starts past its end.
        v0.startSample = std::min<std::int64_t>(dr.SampleStartOffset,
                                                std::max<std::int64_t>(0, v0.endSample - 1));
    }

    // Times are passed on unscaled, while sustain is in thousandths: 700 gives 0.7.
    is::importZoneEnvelope(*zone, context, 0,
                           {.attack = static_cast<float>(dr.EG1Attack),
                            .decay = static_cast<float>(dr.EG1Decay1),
                            .sustain = static_cast<float>(dr.EG1Sustain) / 1000.f,
                            .release = static_cast<float>(dr.EG1Release)});
    // The second decay stage matters only when the sustain is not infinite, so only then is its
    // loss worth a warning.
    if (dr.EG1Decay2 > 0.0 && !dr.EG1InfiniteSustain)
        context.addWarning("GIG EG1", "two-stage decay (Decay2) collapsed to Decay1");
    // The index is kept because the filter part below uses this envelope as the source of its
    // cutoff route.
    const int eg2 = is::importZoneEnvelope(*zone, context, 1,
                                           {.attack = static_cast<float>(dr.EG2Attack),
                                            .decay = static_cast<float>(dr.EG2Decay1),
                                            .sustain = static_cast<float>(dr.EG2Sustain) / 1000.f,
                                            .release = static_cast<float>(dr.EG2Release)});
    if (dr.EG2Decay2 > 0.0 && !dr.EG2InfiniteSustain)
        context.addWarning("GIG EG2", "two-stage decay (Decay2) collapsed to Decay1");

    if (dr.VCFEnabled)
    {
        const int vcf = static_cast<int>(dr.VCFType);
        // Starts as unsupported, so an unmapped type gets a warning and still passes through
        // importZoneFilter, whose slot result decides about the route.
        int type = is::ImportedFilter::unsupported;
        switch (vcf)
        {
        case 0:
        case 255:
            type = is::ImportedFilter::lowpass2Pole;
            break;
        case 1:
            type = is::ImportedFilter::bandpass2Pole;
            break;
        case 2:
            type = is::ImportedFilter::highpass2Pole;
            break;
        case 3:
            type = is::ImportedFilter::bandrejectSVF;
            break;
        default:
            context.addWarning("GIG filter type", "unmapped VCFType=" + std::to_string(vcf));
        }
        // The cutoff is shifted so that 69, the MIDI note of A at 440 Hz, becomes 0; 127 gives 58.
        // Resonance 127 gives 1.
        const int slot =
            is::importZoneFilter(*zone, context, 0,
                                 {.type = type,
                                  .cutoff = static_cast<float>(dr.VCFCutoff) - 69.f,
                                  .resonance = static_cast<float>(dr.VCFResonance) / 127.f})
                .first;
        if (slot >= 0)
        {
            is::addImportedModRoute(*zone, context,
                                    {.source = {1, eg2},
                                     .target = is::filterTarget(slot, 0),
                                     .depth = 24.f,
                                     .active = true});
            context.addWarning("GIG EG2\xE2\x86\x92"
                               "cutoff depth",
                               "approximated as 24 semitones");
        }
    }

    if (dr.SampleLoops != 0 && dr.pSampleLoops)
    {
        // The first loop is the one imported; any further loops of the sample are ignored.
        const auto& loop = dr.pSampleLoops[0];
        // This 32-bit sum can wrap: start 4294967290 with length 10 gives 4. The test below
        // catches that, because the end is then not above the start.
        const std::uint32_t loopEnd = loop.LoopStart + loop.LoopLength;
        int direction = 0;
        if (loop.LoopType == 1)
            direction = 1;
        else if (loop.LoopType == 2)
        {
            v0.playReverse = true;
            context.addWarning("GIG loop direction",
                               "backward loop approximated as forward+playReverse");
        }
        // A loop that wraps or leaves the sample is not played.
        const bool inside = loop.LoopLength > 0 && loopEnd > loop.LoopStart &&
                            static_cast<std::int64_t>(loopEnd) <= length;
        if (inside)
            is::importZoneVariant(*zone, context, 0,
                                  {.loopDirection = direction,
                                   .startLoop = loop.LoopStart,
                                   .endLoop = loopEnd,
                                   .loopActive = true});
        else
        {
            // Written out instead of left alone, so that the variant ends up without a loop
            // whatever it held before.
            v0.loopActive = false;
            context.addWarning("GIG loop", "loop outside the sample switched off");
        }
    }

    // The range is uneven, -64..63, so each side has its own divisor: -64 gives -1 and 63 gives 1.
    if (dr.Pan != 0)
        zone->outputInfo.pan =
            dr.Pan < 0 ? static_cast<float>(dr.Pan) / 64.f : static_cast<float>(dr.Pan) / 63.f;
    if (!dr.PitchTrack)
        context.addWarning("GIG PitchTrack=false", "pitch tracking disable not yet imported");
    // Ownership passes to the context here, so nothing may touch `zone` after this line.
    context.addZone(groupIndex, std::move(zone));
}
} // namespace

bool importGIG(const std::filesystem::path& path, engine::Engine& engine, int instrumentIndex)
{
    // Declared outside the try block so that the handler can still reach its context.
    std::unique_ptr<GIGImport> import;
    try
    {
        import = std::make_unique<GIGImport>(path, engine);
        return import->run(instrumentIndex);
    }
    catch (const RIFF::Exception& e)
    {
        // Empty when the constructor itself threw; the message then goes straight to the message
        // controller, as there is no context to report through.
        if (import)
            return import->context.failWithError("GIG Load Error", e.Message);
        engine.messageController->reportErrorToClient("GIG Load Error", e.Message);
        return false;
    }
    catch (const std::exception& e)
    {
        // The sampler's own errors and any other: reported, never passed in silence.
        engine.messageController->reportErrorToClient("GIG Load Error", e.what());
        return false;
    }
}
} // namespace klvn::sample
