// Part and multi files saved plain, with collected samples and as monoliths, loaded into other
// engines: where the samples moved with the file, where they are gone, and from files that are
// damaged, which change nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../bank_import/bank_import_support.h"
#include "../engine/sample_load_test_support.h"
#include "../messaging/messaging_test_support.h"
#include "structure_edits/SampleLoading.h"
#include "test_support/SpecialFiles.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "infrastructure/MD5.h"
#include "client/ClientMessageDispatch.h"
#include "patch_io/PatchFile.h"
#include "patch_io/PatchIO.h"
#include "patch_io/SampleGathering.h"
#include "sample/RiffTree.h"
#include "sample/SampleFileExport.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "selection/SelectionManager.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoHistory.h"
#include "json/EngineState.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "engine/MissingSamples.h"
#include "json_records/StreamContext.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

// Gives the whole engine state as JSON text. Tests compare two such texts to show that a refused
// load changed nothing, so whatever the state does not stream has to be checked separately. The
// lock is held for the whole streaming, so the state cannot change halfway.
std::string engineText(LoadRig& rig)
{
    std::lock_guard guard(rig.e.engineMutex);
    json::ScopedStreamReason reason(json::StreamReason::IN_PROCESS);
    return json::streamEngineState(rig.e, false);
}

// Part 1 holds two zones over two generated files in a folder of their own.
struct Saved
{
    // The key ranges 0 to 63 and 64 to 127 do not overlap, so one note reaches one zone: low.wav
    // becomes zone 0 and high.wav zone 1. The roots 57 and 69 are the MIDI notes of 220 and 440
    // Hz.
    Saved()
    {
        samples = source.file("lib");
        fs::create_directories(samples);
        writeSineWav(samples / "low.wav", 220.0, 48000);
        writeSineWav(samples / "high.wav", 440.0, 48000, 0.25);
        source.call(
            [&]
            {
                source.loads().loadSamplesIntoPartAndGroup(
                    {entry(samples / "low.wav", 57, 0, 63),
                     entry(samples / "high.wav", 69, 64, 127)},
                    1, 0);
            });
        source.part(1).configuration.active = true;
    }

    // The whole source as a multi file and its part 1 as a part file, without samples.
    void saveMultiAndPart(const fs::path& multi, const fs::path& part)
    {
        source.call(
            [&]
            {
                // The multi is saved first because a part save renames the part after its file; in
                // the other order the multi would store the new name.
                patch_io::saveMulti(multi, source.e, patch_io::NO_SAMPLES);
                patch_io::savePart(part, source.e, 1, patch_io::NO_SAMPLES);
            });
    }

    // Sounds both zones and returns the left channel. Notes 60 and 76 lie in the ranges of zone 0
    // and zone 1. Sounds left from an earlier call are stopped first, because callers compare two
    // results sample by sample and a leftover voice would make them differ.
    std::vector<float> play(LoadRig& rig, int part)
    {
        rig.e.stopAllSounds();
        rig.play(rig.zone(part, 0, 0), 60);
        rig.play(rig.zone(part, 0, 1), 76);
        std::vector<float> left;
        rig.render(200, &left);
        return left;
    }

    // Counts an empty pointer and a placeholder alike as missing. The zone itself must exist; only
    // its sample may be absent.
    bool missing(LoadRig& rig, int part, int zone)
    {
        const auto& s = rig.zone(part, 0, zone).samplePointers[0];
        return !s || s->isMissingPlaceholder;
    }

    // The two zones' samples are entries of the monolith file: named by the embedded file (which
    // names an unnamed zone), located in the monolith and identified by its digest.
    static void expectMonolithEntries(LoadRig& rig, int part, const fs::path& monolith)
    {
        // The digest is that of the whole monolith, so both samples share it and differ in their
        // entry index.
        const auto digest = infrastructure::MD5::hexDigestOfFile(monolith);
        const char* names[] = {"low.wav", "high.wav"};
        for (int z = 0; z < 2; ++z)
        {
            SCOPED_TRACE(names[z]);
            const auto& zone = rig.zone(part, 0, z);
            ASSERT_NE(zone.samplePointers[0], nullptr);
            const auto& s = *zone.samplePointers[0];
            EXPECT_EQ(s.type, sample::Sample::KLVN_MONOLITH);
            EXPECT_EQ(s.displayName, names[z]);
            EXPECT_EQ(zone.getName(), names[z]);
            EXPECT_EQ(s.md5Sum, digest);
            // For entry 1 of Bass.klp the text is "Bass.klp @ 1".
            EXPECT_EQ(s.containerLocation,
                      monolith.filename().string() + " @ " + std::to_string(s.region));
            // The entry index stands last and the two unused places hold -1. The index is read
            // from the sample and not assumed from the zone, since entries are not in zone order:
            // in the part file listed by the browser test, high.wav is entry 0 and low.wav entry
            // 1.
            EXPECT_EQ(s.id.containerIndices, (std::array<std::int32_t, 3>{-1, -1, s.region}));
            EXPECT_EQ(s.id, sampleIdOfEntry(digest, monolith, s.region));
        }
        // Without this, two zones that both pointed at one entry could agree on region and id
        // above.
        EXPECT_NE(rig.zone(part, 0, 0).samplePointers[0]->region,
                  rig.zone(part, 0, 1).samplePointers[0]->region);
    }

    // Builds the expected id by hand from digest, path hash and entry index. The path takes part
    // in it, so callers must pass the place where the monolith lies at the time of the load, not
    // where it was saved.
    static SampleID sampleIdOfEntry(const std::string& digest, const fs::path& monolith,
                                    std::int32_t index)
    {
        SampleID id;
        id.setMD5(digest);
        id.setPathHash(monolith);
        id.containerIndices = {-1, -1, index};
        return id;
    }

    LoadRig source;
    // Kept so that a test can delete the library, or one file of it, after the samples were
    // loaded.
    fs::path samples;
};

// Each case starts from a fresh source, saves it, moves the patch folder, deletes the library and
// loads into a new engine. The zones must arrive in all six cases; their samples only where the
// style carried them along.
TEST(PartAndMultiFiles, EachStyleLoadsWhereTheSamplesMovedOrAreGone)
{
    const struct
    {
        const char* what;
        bool multi;
        patch_io::SaveStyles style;
        bool movesWithTheFile; // the samples travel with the patch file
    } cases[] = {
        {"plain part", false, patch_io::NO_SAMPLES, false},
        {"collected part", false, patch_io::COLLECT_SAMPLES, true},
        {"monolith part", false, patch_io::AS_MONOLITH, true},
        {"plain multi", true, patch_io::NO_SAMPLES, false},
        {"collected multi", true, patch_io::COLLECT_SAMPLES, true},
        {"monolith multi", true, patch_io::AS_MONOLITH, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Saved f;
        // Rendered before anything is saved or deleted; the loaded copy has to match it exactly.
        const auto reference = f.play(f.source, 1);
        const auto folder = f.source.file("save");
        fs::create_directories(folder);
        const auto file = folder / (c.multi ? "Song.klm" : "Bass.klp");
        bool saved{false};
        f.source.call(
            [&]
            {
                saved = c.multi ? patch_io::saveMulti(file, f.source.e, c.style)
                                : patch_io::savePart(file, f.source.e, 1, c.style);
            });
        ASSERT_TRUE(saved) << ::testing::PrintToString(f.source.titles());
        // Slot 0 of the paths belongs to the multi and part n has slot n + 1, so part 1 is found
        // at 2.
        EXPECT_EQ(f.source.e.selectionManager->patchPaths[c.multi ? 0 : 2].path, file.string());
        if (!c.multi)
        {
            // A part save names the part after the file, without the extension.
            EXPECT_STREQ(f.source.part(1).names.name.data(), "Bass");
        }
        if (c.style == patch_io::COLLECT_SAMPLES)
        {
            // The collect folder lies beside the patch and is named after it, for example "Bass
            // Samples" for Bass.klp.
            EXPECT_TRUE(fs::exists(folder / (file.stem().string() + " Samples") / "high.wav"));
        }

        // The patch folder moves away and the sample library disappears.
        const auto moved = f.source.file("moved");
        // Both steps are needed. If the library stayed, a plain patch would still find its files
        // by their old paths; if the patch folder stayed, collected samples could be found by
        // theirs.
        fs::rename(folder, moved);
        fs::remove_all(f.samples);

        LoadRig target;
        bool loaded{false};
        // A multi puts part 1 back into slot 1. A part file goes into the slot the caller names,
        // here 5 and so different from where it was saved.
        const int part = c.multi ? 1 : 5;
        target.call(
            [&]
            {
                loaded = c.multi ? patch_io::loadMulti(moved / file.filename(), target.e)
                                 : patch_io::loadPartInto(moved / file.filename(), target.e, 5);
            });
        ASSERT_TRUE(loaded);
        // Zone 1 exists only if both zones arrived, and the calls below need the two zones.
        ASSERT_NE(target.e.zoneAt(part, 0, 1), nullptr)
            << ::testing::PrintToString(target.titles());
        EXPECT_EQ(f.missing(target, part, 0), !c.movesWithTheFile)
            << ::testing::PrintToString(target.messages());
        EXPECT_EQ(f.missing(target, part, 1), !c.movesWithTheFile);
        if (c.style == patch_io::AS_MONOLITH)
            f.expectMonolithEntries(target, part, moved / file.filename());
        if (c.movesWithTheFile)
        {
            target.part(part).configuration.active = true;
            // Exact equality, not a tolerance: neither copying a sample nor embedding it may alter
            // what is played.
            EXPECT_TRUE(f.play(target, part) == reference);
        }
        else
        {
            // The missing files are offered for resolution; choosing a new home for one brings
            // its zone back and leaves the other missing.
            const auto items = engine::MissingSamples(target.e).workItems();
            ASSERT_EQ(items.size(), 2u);
            // The items are not in zone order: high.wav comes first although it belongs to zone 1.
            // Resolving items[1], which is low.wav, must therefore bring back zone 0.
            EXPECT_EQ(items[0].path.filename(), "high.wav");
            EXPECT_EQ(items[1].path.filename(), "low.wav");
            const auto found = target.file("found.wav");
            // Written with the same arguments as low.wav, so it is the lost file under another
            // name and in another place.
            writeSineWav(found, 220.0, 48000);
            {
                std::lock_guard guard(target.e.engineMutex);
                messaging::client::dispatchClientMessage(
                    envelope(ClientId::ApplyMissingResolution,
                             tao::json::value::array(
                                 {json::missingWorkItemToJson(items[1]), found.string()})),
                    target.e, *target.e.messageController);
            }
            target.e.messageController->drainAudioToSerialRing();
            EXPECT_FALSE(f.missing(target, part, 0));
            EXPECT_TRUE(f.missing(target, part, 1));
        }
        if (c.style == patch_io::COLLECT_SAMPLES)
        {
            // Saved again in its new place, the patch finds its samples already collected.
            const auto again = moved / file.filename();
            const auto collected = moved / (file.stem().string() + " Samples");
            // The unchanged time shows that the file was not copied over itself, and the count of
            // 2 below that no second copy was put beside it under another name.
            const auto stamp = fs::last_write_time(collected / "low.wav");
            target.call(
                [&]
                {
                    EXPECT_TRUE(c.multi ? patch_io::saveMulti(again, target.e, c.style)
                                        : patch_io::savePart(again, target.e, 5, c.style));
                });
            EXPECT_EQ(fs::last_write_time(collected / "low.wav"), stamp);
            EXPECT_EQ(std::distance(fs::directory_iterator(collected), fs::directory_iterator()),
                      2);
        }
        if (!c.multi)
        {
            EXPECT_STREQ(target.part(5).names.name.data(), "Bass");
        }
    }
}

TEST(PartAndMultiFiles, AStateStoredWithTheEarlierMonolithIdentitiesStillFindsItsSamples)
{
    // Samples from a monolith file used to be identified by the embedded file's digest with the
    // entry index first ({index, -1, -1}), and their addresses carried no digest. A state stored
    // then holds those identities in its address list and in its zones; it must load its samples.
    Saved f;
    const auto reference = f.play(f.source, 1);
    // The monolith stays where it is saved, because the stored state names it by its full path.
    const auto monolith = f.source.file("Bass.klp");
    bool saved{false};
    f.source.call([&]
                  { saved = patch_io::savePart(monolith, f.source.e, 1, patch_io::AS_MONOLITH); });
    ASSERT_TRUE(saved);
    // This engine only supplies a state in the present form, which is then rewritten into the
    // earlier one.
    LoadRig first;
    bool loaded{false};
    first.call([&] { loaded = patch_io::loadPartInto(monolith, first.e, 5); });
    ASSERT_TRUE(loaded);

    const auto digest = infrastructure::MD5::hexDigestOfFile(monolith);
    // Maps an entry index to the digest of the file embedded there, computed from the library file
    // of that name. It has to be filled before the library is deleted below.
    std::map<std::int32_t, std::string> embeddedDigests;
    for (int z = 0; z < 2; ++z)
    {
        const auto& s = *first.zone(5, 0, z).samplePointers[0];
        embeddedDigests[s.region] = infrastructure::MD5::hexDigestOfFile(f.samples / s.displayName);
    }
    const auto monolithText = monolith.string();
    // The two counters show that the rewriting found its targets; if it matched nothing, the test
    // would load an unchanged state and pass for the wrong reason.
    int identities{0};
    int addresses{0};
    // Walks the whole document and rewrites two kinds of object wherever they occur: identities
    // and file addresses. It is a std::function and not a plain lambda because it calls itself.
    std::function<void(tao::json::value&)> toEarlierForm = [&](tao::json::value& v)
    {
        if (v.is_array())
            for (auto& e : v.get_array())
                toEarlierForm(e);
        if (!v.is_object())
            return;
        // An identity is known by its keys "a", "m" and "p" and by the monolith's digest in "m";
        // identities of other samples are left as they are.
        if (const auto* a = v.find("a");
            a && v.find("m") && v.find("p") && v.at("m").get_string() == digest)
        {
            // Moves the index from the last place to the first: {-1, -1, 1} becomes {1, -1, -1}.
            // It is copied out before the assignments, because `a` points into the array that the
            // one to v["a"] replaces.
            const auto index = a->get_array().at(2).as<std::int32_t>();
            v["m"] = embeddedDigests.at(index);
            v["a"] = tao::json::value::array({index, -1, -1});
            ++identities;
        }
        // An address is known by the monolith's path next to an "md5sum" member. Emptying the
        // digest gives the earlier form.
        if (const auto* path = v.find("path");
            path && path->is_string() && path->get_string() == monolithText && v.find("md5sum"))
        {
            v["md5sum"] = "";
            ++addresses;
        }
        for (auto& [key, member] : v.get_object())
            toEarlierForm(member);
    };
    auto state = tao::json::from_string(engineText(first));
    toEarlierForm(state);
    // Each of the two samples has its identity in the address list and again in its zone, which
    // makes four at least. Its address stands in the list alone, hence exactly two below.
    EXPECT_GE(identities, 4) << "two in the address list, two in the zones";
    EXPECT_EQ(addresses, 2);

    fs::remove_all(f.samples); // only the monolith holds the samples now
    LoadRig second;
    second.call([&] { json::unstreamEngineState(second.e, tao::json::to_string(state), false); });
    EXPECT_FALSE(f.missing(second, 5, 0)) << ::testing::PrintToString(second.messages());
    EXPECT_FALSE(f.missing(second, 5, 1));
    // The earlier form has to load silently, not merely load.
    EXPECT_TRUE(second.titles().empty()) << ::testing::PrintToString(second.messages());
    // Checks for the present form: the monolith's digest and the index in the last place. So the
    // old identities must have been converted on loading, not just tolerated.
    Saved::expectMonolithEntries(second, 5, monolith);
    second.part(5).configuration.active = true;
    EXPECT_TRUE(f.play(second, 5) == reference);

    // A stored digest that disagrees with the one recorded for the file is reported; the entry
    // is still answered.
    second.call(
        [&]
        {
            EXPECT_TRUE(second.e.sampleManager->loadSampleFromMonolith(
                monolith, std::string(32, '0'), nullptr, 0));
        });
    // The list was empty before this call, so comparing all of it shows that the call made exactly
    // one report.
    EXPECT_EQ(second.titles(), std::vector<std::string>{"Inconsistent MD5 in klvnmonolith"});
}

TEST(PartAndMultiFiles, MonolithsAndCollectFoldersCarrySamplesFromInsideOtherFilesAsWavFiles)
{
    // A zone over an entry of an SF2 file: a monolith embeds the entry as a WAV file of its own,
    // a collect folder receives that WAV file (never the whole SF2 file); either plays the same
    // once the SF2 file is gone.
    using B = banks::Sf2Builder;
    for (const auto style : {patch_io::AS_MONOLITH, patch_io::COLLECT_SAMPLES})
        for (const bool multi : {false, true})
        {
            const bool monolith = style == patch_io::AS_MONOLITH;
            SCOPED_TRACE(std::string(monolith ? "monolith " : "collected ") +
                         (multi ? "multi" : "part"));
            LoadRig source;
            const auto font = source.file("Piano.sf2");
            B bank;
            bank.samples.push_back({"sine", B::sine(240.0, 4000), 200, 3800, 60, 0});
            // In the SF2 format sampleModes 1 asks for a continuous loop. The sampleID generator
            // stands last because the format closes an instrument zone with it, as the instrument
            // generator closes a preset zone.
            bank.instruments.push_back(
                {"Keys",
                 {{{B::range(banks::keyRange, 0, 127), B::gen(banks::sampleModes, 1),
                    B::gen(banks::sampleID, 0)}}}});
            bank.presets.push_back({"Piano", {{{B::gen(banks::instrumentGen, 0)}}}});
            bank.write(font);
            bool imported{false};
            source.call([&] { imported = sample::importSF2(font, source.e, -1); });
            ASSERT_TRUE(imported);
            ASSERT_NE(source.e.zoneAt(0, 0, 0), nullptr);
            // The case rests on this: with a sample of any other type, nothing would have to be
            // exported from inside a container.
            ASSERT_EQ(source.zone(0, 0, 0).samplePointers[0]->type, sample::Sample::SF2_FILE);
            source.part(0).configuration.active = true;
            // Like Saved::play, but for a single zone, since this bank makes just one.
            const auto play = [](LoadRig& rig)
            {
                rig.e.stopAllSounds();
                rig.play(rig.zone(0, 0, 0), 60);
                std::vector<float> left;
                rig.render(200, &left);
                return left;
            };
            const auto reference = play(source);

            const auto folder = source.file("save");
            fs::create_directories(folder);
            const auto file = folder / (multi ? "Grand.klm" : "Grand.klp");
            // A second instance with the same temporary folder has exported the same entry and
            // still reads its file: the save must neither replace nor delete that file.
            engine::Engine other(sandboxedServices(source.box.sandbox.path));
            // Lives outside the block, because the file must be checked after the source has been
            // saved.
            fs::path othersFile;
            {
                std::lock_guard guard(other.engineMutex);
                patch_io::SampleCollection collection;
                // The second engine exports the source's own sample object, so it need not import
                // the bank itself.
                const auto& entry = source.zone(0, 0, 0).samplePointers[0];
                othersFile =
                    patch_io::exportSubSampleToWav(other, collection, entry->id, *entry, {});
            }
            ASSERT_FALSE(othersFile.empty());
            // Taken before the save; the same size afterwards, together with the file still being
            // there, shows that the save left the file alone.
            const auto othersSize = fs::file_size(othersFile);
            bool saved{false};
            source.call(
                [&]
                {
                    saved = multi ? patch_io::saveMulti(file, source.e, style)
                                  : patch_io::savePart(file, source.e, 0, style);
                });
            ASSERT_TRUE(saved) << ::testing::PrintToString(source.messages());
            // The two engines share the temporary folder but not this one: it is gone after the
            // save while the other engine's file still exists.
            const auto exported = patch_io::exportFolder(source.e);
            EXPECT_FALSE(fs::exists(exported))
                << "the exported WAV files and their folder are deleted after the save";
            ASSERT_TRUE(fs::exists(othersFile));
            EXPECT_EQ(fs::file_size(othersFile), othersSize);
            // The source's save does not remove the other engine's export, so the test removes it
            // here, and its folder too if nothing else is in it.
            fs::remove(othersFile);
            sample::removeFolderIfEmpty(othersFile.parent_path());
            // Overrides needed while saving must not stay behind, or they would still be in force
            // for the next save.
            EXPECT_TRUE(source.e.sampleManager->saveAddressOverrides.empty());
            std::vector<std::string> carried;
            if (monolith)
            {
                // The listing names the part or multi as well, so only the elements of type SAMPLE
                // are counted.
                for (const auto& element : patch_io::listFileContentsForBrowser(file))
                    if (element.type == sample::compound::CompoundElement::SAMPLE)
                        carried.push_back(element.name);
            }
            else
            {
                for (const auto& entry : fs::directory_iterator(folder / "Grand Samples"))
                    carried.push_back(entry.path().filename().string());
            }
            // Exactly one: had the SF2 file been taken along, or the entry exported twice, there
            // would be a second name.
            ASSERT_EQ(carried.size(), 1u) << ::testing::PrintToString(carried);
            // rfind with position 0 tests whether the name starts with this text; the rest of the
            // name is left open.
            EXPECT_EQ(carried[0].rfind("Piano subsamp ", 0), 0u) << carried[0];
            EXPECT_EQ(fs::path(carried[0]).extension(), ".wav");

            // The patch and what it carries move; the SF2 file is gone.
            fs::remove(font);
            const auto moved = source.file("moved");
            fs::rename(folder, moved);
            LoadRig target;
            target.call(
                [&]
                {
                    // The results are not looked at here; a load that failed shows in the missing
                    // zone just below.
                    multi ? patch_io::loadMulti(moved / file.filename(), target.e)
                          : patch_io::loadPartInto(moved / file.filename(), target.e, 0);
                });
            ASSERT_NE(target.e.zoneAt(0, 0, 0), nullptr)
                << ::testing::PrintToString(target.messages());
            const auto& loaded = target.zone(0, 0, 0).samplePointers[0];
            ASSERT_NE(loaded, nullptr);
            EXPECT_FALSE(loaded->isMissingPlaceholder);
            // A monolith's entry is read from within the patch file, while a collected one has
            // become an ordinary WAV file.
            EXPECT_EQ(loaded->type,
                      monolith ? sample::Sample::KLVN_MONOLITH : sample::Sample::WAV_FILE);
            target.part(0).configuration.active = true;
            EXPECT_TRUE(play(target) == reference);
        }
}

TEST(PartAndMultiFiles, CollectingRefusesNameClashesAndNeverOverwritesOtherFiles)
{
    // Part 1: two files of one name from two folders. Part 2: one file, collected alone.
    LoadRig rig;
    for (const auto* sub : {"a", "b"})
        fs::create_directories(rig.file(sub));
    // Three different pitches, so the two files called Kick.wav differ in content and not only in
    // folder.
    writeSineWav(rig.file("a") / "Kick.wav", 110.0, 4800);
    writeSineWav(rig.file("b") / "Kick.wav", 220.0, 4800);
    writeSineWav(rig.file("a") / "Snare.wav", 330.0, 4800);
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoPartAndGroup(
                {entry(rig.file("a") / "Kick.wav", 36, 0, 63),
                 entry(rig.file("b") / "Kick.wav", 38, 64, 127)},
                1, 0);
            rig.loads().loadSamplesIntoPartAndGroup(
                {entry(rig.file("a") / "Snare.wav", 40, 0, 127)}, 2, 0);
        });

    const auto clash = rig.file("Clash.klp");
    // The clash has to be found before the first copy. The folder "Clash Samples" exists by then
    // but must be empty, and no patch file may appear.
    rig.call([&] { EXPECT_FALSE(patch_io::savePart(clash, rig.e, 1, patch_io::COLLECT_SAMPLES)); });
    EXPECT_FALSE(fs::exists(clash));
    EXPECT_EQ(rig.titles().back(), "Unable to copy sample");
    EXPECT_NE(rig.messages().back().find("('Kick.wav' with different paths"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(rig.file("Clash Samples"))) << "nothing is copied";

    // Collect only: into a folder that does not exist yet, then again with nothing to do; a
    // part without samples collects nothing and says so.
    const auto only = rig.file("out/deeper");
    // The first round creates both missing folder levels and copies the file. The second finds the
    // same file in place and must still report success.
    for (int round = 0; round < 2; ++round)
        rig.call([&] { EXPECT_TRUE(patch_io::savePart(only, rig.e, 2, patch_io::ONLY_COLLECT)); });
    // With this style the path names the folder itself: the sample lies directly in it, not in a
    // folder with " Samples" added, and no patch file is written.
    EXPECT_TRUE(fs::exists(only / "Snare.wav"));
    EXPECT_FALSE(fs::exists(rig.file("out/deeper.klp")));
    // Part 3 has no zones, so there is nothing to collect and the result is false.
    rig.call([&] { EXPECT_FALSE(patch_io::savePart(only, rig.e, 3, patch_io::ONLY_COLLECT)); });
    EXPECT_EQ(rig.titles().back(), "No Samples Collected");
    EXPECT_EQ(rig.messages().back(), "No samples were saved to " + only.string());

    // A different file of the same name already in the folder stays and the save is refused.
    sample::riff::writeFileAtomically(only / "Snare.wav", "not this sample");
    // The second round above was accepted with a file of this name in place, so the refusal must
    // depend on the content and not on the name alone.
    rig.call([&] { EXPECT_FALSE(patch_io::savePart(only, rig.e, 2, patch_io::ONLY_COLLECT)); });
    EXPECT_EQ(rig.titles().back(), "Unable to copy sample");
    EXPECT_EQ(sample::riff::readFile(only / "Snare.wav"), "not this sample");
}

TEST(PartAndMultiFiles, APartOfAMultiLoadsIntoAnotherSlot)
{
    Saved f;
    const auto file = f.source.file("Song.klm");
    f.source.call([&] { patch_io::saveMulti(file, f.source.e, patch_io::NO_SAMPLES); });
    LoadRig target;
    // Takes part 1 out of the file and puts it into slot 3; the two numbers are independent, and
    // both count from 0.
    target.call([&] { EXPECT_TRUE(patch_io::loadPartFromMultiInto(file, 1, target.e, 3)); });
    ASSERT_NE(target.e.zoneAt(3, 0, 1), nullptr);
    EXPECT_FALSE(f.missing(target, 3, 1));

    const auto before = engineText(target);
    // No part has the index 20. The message counts from 1 as the user does, so it speaks of part
    // 21, and slot 0, the target, must stay as it was.
    target.call([&] { patch_io::loadPartFromMultiInto(file, 20, target.e, 0); });
    EXPECT_EQ(engineText(target), before);
    const auto messages = target.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The multi has no part 21");
}

TEST(PartAndMultiFiles, DamagedFilesChangeNothingAndAreReported)
{
    Saved f;
    const auto good = f.source.file("Good.klm");
    const auto goodPart = f.source.file("Good.klp");
    f.saveMultiAndPart(good, goodPart);
    const auto bytes = sample::riff::readFile(good);
    const auto bad = f.source.file("bad.klm");

    LoadRig target;
    // The target is given real content first, so that a load which fails halfway has something it
    // could spoil.
    target.call([&] { patch_io::loadMulti(good, target.e); });
    const auto before = engineText(target);

    // A valid container whose part record fails while it is read.
    auto broken = json::parseStream(patch_io::readPatchFile(bytes).data, true);
    // Puts the number 7 where a group object belongs. The container is then built anew around the
    // changed record, so it can be opened and the failure comes only while the parts are read.
    broken.at("patch").at("parts").get_array()[1]["groups"] = tao::json::value::array({7});
    const auto brokenFile =
        patch_io::buildPatchFile("multi", tao::json::msgpack::to_string(broken), false, {});

    // A part file that lists a further sample, then fails in its groups.
    auto brokenPart =
        json::parseStream(patch_io::readPatchFile(sample::riff::readFile(goodPart)).data, true);
    // A copy of a listed sample, given another digest in its identity and a path without a file in
    // its address. If a failing load kept the samples it had already registered, this one would
    // turn up in the state text.
    auto extra = brokenPart.at("samplesUsedByPart").get_array()[0];
    extra.get_array()[0]["m"] = std::string(32, 'e');
    extra.get_array()[1]["path"] = f.source.file("elsewhere.wav").string();
    brokenPart.at("samplesUsedByPart").get_array().push_back(extra);
    // An empty group object stands before the bad one, so the failure comes at the second group.
    brokenPart["groups"] = tao::json::value::array({tao::json::empty_object, 7});
    const auto brokenPartFile =
        patch_io::buildPatchFile("part", tao::json::msgpack::to_string(brokenPart), false, {});

    // In order: half a file; 11 bytes, one short of the 12 a RIFF header needs; zero bytes alone;
    // the bad part record; and a container whose data is the byte 0xC1, which MessagePack never
    // uses.
    const std::vector<std::string> damaged{bytes.substr(0, bytes.size() / 2), bytes.substr(0, 11),
                                           std::string(200, '\0'), brokenFile,
                                           patch_io::buildPatchFile("multi", "\xc1", false, {})};
    // The address is remembered because equal state text would not reveal a part that had been
    // replaced by an equal new one, which would leave pointers to the old part dangling.
    const auto* part1 = &target.part(1);
    for (const auto& d : damaged)
    {
        sample::riff::writeFileAtomically(bad, d);
        const auto reports = target.messages().size();
        // Each damaged file goes through all three loaders, since each must refuse it without a
        // trace.
        target.call([&] { patch_io::loadMulti(bad, target.e); });
        target.call([&] { patch_io::loadPartInto(bad, target.e, 1); });
        target.call([&] { patch_io::loadPartFromMultiInto(bad, 1, target.e, 1); });
        EXPECT_EQ(engineText(target), before);
        EXPECT_EQ(&target.part(1), part1) << "the part itself is kept";
        // At least one report for each of the three loads; a single failure may report more than
        // once.
        EXPECT_GE(target.messages().size(), reports + 3);
    }
    sample::riff::writeFileAtomically(bad, brokenPartFile);
    target.call([&] { patch_io::loadPartInto(bad, target.e, 1); });
    EXPECT_EQ(engineText(target), before);
    EXPECT_EQ(&target.part(1), part1);

    // A part file opened as a multi, and a multi file opened as a part, each hold a document of
    // the other kind: refused and reported, whatever the manifest says.
    for (const auto& manifest : {"multi", "part"})
    {
        // The data is that of a part file under both manifests, so a refusal has to rest on the
        // document itself and not on what the manifest claims.
        sample::riff::writeFileAtomically(
            bad, patch_io::buildPatchFile(
                     manifest, patch_io::readPatchFile(sample::riff::readFile(goodPart)).data,
                     false, {}));
        const auto reports = target.messages().size();
        target.call([&] { patch_io::loadMulti(bad, target.e); });
        target.call([&] { patch_io::loadPartInto(good, target.e, 1); });
        EXPECT_EQ(engineText(target), before) << manifest;
        EXPECT_EQ(&target.part(1), part1);
        // Exactly one report for each of the two refused loads.
        EXPECT_EQ(target.messages().size(), reports + 2);
    }
    target.call([&] { EXPECT_FALSE(patch_io::loadMulti(f.source.file("absent.klm"), target.e)); });
    EXPECT_EQ(engineText(target), before);

    // A save that cannot be written reports, keeps the part's name and leaves no file.
    const auto names = f.source.part(1).names.name;
    f.source.call(
        [&]
        {
            EXPECT_FALSE(patch_io::savePart(f.source.file("no/such/folder/X.klp"), f.source.e, 1,
                                            patch_io::NO_SAMPLES));
        });
    // A part save that succeeds takes over the file's name, so the name is "Good" from the earlier
    // save. It must not have become "X", which means that it may change only once the file is
    // written.
    EXPECT_EQ(f.source.part(1).names.name, names);
    EXPECT_EQ(f.source.titles().back(), "Exception saving Part");
}

// A save through a link writes the link's target; a FIFO or device node in the file's place is
// refused with a report and stays what it is.
TEST(PartAndMultiFiles, SavesFollowLinksAndRefuseNodes)
{
    using instruments::test::NodeKind;
    using instruments::test::nodeKind;
    Saved f;
    const auto folder = f.source.file("saves");
    fs::create_directories(folder / "real");
    // The link is relative to its own folder, and its target does not exist yet, so the save has
    // to create the file through the link. Only the folder "real" is there beforehand.
    fs::create_symlink("real/A.klp", folder / "A.klp");
    fs::create_symlink("real/A.klm", folder / "A.klm");
    f.saveMultiAndPart(folder / "A.klm", folder / "A.klp");
    // A save that moved a finished file onto the path itself would have put a regular file in the
    // link's place.
    EXPECT_EQ(nodeKind(folder / "A.klp"), NodeKind::link);
    EXPECT_EQ(nodeKind(folder / "A.klm"), NodeKind::link);
    LoadRig target;
    // Loading through the links shows that the data reached their targets.
    target.call([&] { EXPECT_TRUE(patch_io::loadPartInto(folder / "A.klp", target.e, 2)); });
    EXPECT_EQ(target.part(2).groups[0]->zones.size(), 2u);
    target.call([&] { EXPECT_TRUE(patch_io::loadMulti(folder / "A.klm", target.e)); });

    // On POSIX systems, opening a FIFO for writing can wait until somebody reads from it. This
    // object lives to the end of the test and so spans both saves.
    instruments::test::FifoReader fifo(folder / "pipe.klp");
    ASSERT_TRUE(fifo.made());
    std::vector<fs::path> nodes{folder / "pipe.klp"};
    // Making a device node usually needs special rights, so this row joins in only where it can be
    // made.
    if (instruments::test::makeNullDeviceNode(folder / "null.klm"))
        nodes.push_back(folder / "null.klm");
    for (const auto& node : nodes)
    {
        SCOPED_TRACE(node.filename().string());
        const auto kind = nodeKind(node);
        const auto reports = f.source.messages().size();
        f.source.call(
            [&]
            {
                // Both kinds of save are tried on each node, whatever its extension, which gives
                // the two reports expected below.
                EXPECT_FALSE(patch_io::savePart(node, f.source.e, 1, patch_io::NO_SAMPLES));
                EXPECT_FALSE(patch_io::saveMulti(node, f.source.e, patch_io::NO_SAMPLES));
            });
        ASSERT_EQ(f.source.messages().size(), reports + 2);
        EXPECT_NE(f.source.messages().back().find("not a file"), std::string::npos)
            << f.source.messages().back();
        // The node must have been neither replaced by a file nor deleted.
        EXPECT_EQ(nodeKind(node), kind);
    }
}

TEST(PartAndMultiFiles, TheBrowserListsPartsAndEmbeddedSamples)
{
    Saved f;
    const auto part = f.source.file("Bass.klp");
    const auto multi = f.source.file("Song.klm");
    // This part has no zones but is active, and so it appears in the multi's listing as "Part 4:
    // Default Part".
    f.source.part(3).configuration.active = true;
    f.source.call(
        [&]
        {
            // The part is saved first: this renames it to "Bass", the name the multi then stores
            // and lists as part 2.
            patch_io::savePart(part, f.source.e, 1, patch_io::AS_MONOLITH);
            patch_io::saveMulti(multi, f.source.e, patch_io::NO_SAMPLES);
        });
    using E = sample::compound::CompoundElement;
    // Writes an element as type, name, preset and region. "0 low.wav -1 1" is an embedded sample
    // (type 0) without a preset, at entry 1.
    const auto names = [](const std::vector<E>& list)
    {
        std::vector<std::string> r;
        for (const auto& e : list)
            r.push_back(std::to_string(e.type) + " " + e.name + " " +
                        std::to_string(e.addr.preset) + " " + std::to_string(e.addr.region));
        return r;
    };
    EXPECT_EQ(
        names(patch_io::listFileContentsForBrowser(part)),
        (std::vector<std::string>{"1 Part: Bass -1 -1", "0 high.wav -1 0", "0 low.wav -1 1"}));
    // A listed embedded sample loads by its address alone, in an engine that never saw the part.
    const auto listed = patch_io::listFileContentsForBrowser(part);
    LoadRig other;
    std::optional<SampleID> embedded;
    // listed[2] is low.wav, the sample of zone 0 in the source, with which it is compared below.
    other.call([&] { embedded = other.e.sampleManager->loadSampleByFileAddress(listed[2].addr); });
    ASSERT_TRUE(embedded);
    // Asked again, the embedded entry is the stored sample itself, not a second copy.
    const auto first = other.e.sampleManager->getSample(*embedded);
    std::optional<SampleID> again;
    other.call([&] { again = other.e.sampleManager->loadSampleByFileAddress(listed[2].addr); });
    EXPECT_EQ(again, embedded);
    // Compares the pointers: the second request must give the stored object, so that a sample is
    // not held in memory twice.
    EXPECT_EQ(other.e.sampleManager->getSample(*embedded), first);
    const auto loaded = other.e.sampleManager->getSample(*embedded);
    const auto original = f.source.zone(1, 0, 0).samplePointers[0];
    ASSERT_TRUE(loaded && original);
    EXPECT_EQ(loaded->type, sample::Sample::KLVN_MONOLITH);
    EXPECT_EQ(loaded->frameCount, original->frameCount);
    EXPECT_EQ(loaded->sampleRate, original->sampleRate);
    // The number in the label counts from 1 and the preset from 0, so "Part 2" carries preset 1.
    // The whole multi has preset -1. A later test uses these same presets to choose what to load.
    EXPECT_EQ(names(patch_io::listFileContentsForBrowser(multi)),
              (std::vector<std::string>{"1 Full Multi -1 -1", "1 Part 1: Default Part 0 -1",
                                        "1 Part 2: Bass 1 -1", "1 Part 4: Default Part 3 -1"}));

    const auto text = f.source.file("notes.klp");
    sample::riff::writeFileAtomically(text, "just some text");
    const auto bad = patch_io::listFileContentsForBrowser(text);
    // An unreadable file gives one element of type ERROR that holds the reason, not an empty list
    // and not an exception.
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].type, E::ERROR);
    EXPECT_EQ(bad[0].name, "Unable to read file");
    EXPECT_EQ(bad[0].emsg, "Not a RIFF file");
}

TEST(PartAndMultiFiles, StylesThatCarryTheSamplesRefuseWhileOneIsMissing)
{
    Saved f;
    // Deleted after the samples were loaded, so the engine still has the zone and its sample while
    // the file to be copied or embedded is gone.
    fs::remove(f.samples / "high.wav");
    for (auto style : {patch_io::COLLECT_SAMPLES, patch_io::AS_MONOLITH})
    {
        const auto file = f.source.file("Missing.klp");
        f.source.call([&] { EXPECT_FALSE(patch_io::savePart(file, f.source.e, 1, style)); });
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(f.source.titles().back(), "Missing Sample Files");
        const auto action =
            style == patch_io::AS_MONOLITH ? "as a monolith" : "with collected samples";
        // The part index 1 is reported as part 2, and the text ends with the path of the missing
        // file.
        EXPECT_EQ(f.source.messages().back(),
                  std::string("Unable to save part 2 ") + action +
                      ". A sample file has moved or been deleted since loading, so nothing was "
                      "written.\n\n" +
                      (f.samples / "high.wav").string());
    }
    // Saved plain, the missing sample keeps its address.
    const auto plain = f.source.file("Plain.klp");
    f.source.call([&]
                  { EXPECT_TRUE(patch_io::savePart(plain, f.source.e, 1, patch_io::NO_SAMPLES)); });
    EXPECT_TRUE(fs::exists(plain));
}
TEST(PartAndMultiFiles, StoredPathsNeverLeaveThePatchFolderOrReadDevices)
{
    // A hostile document names a file beside the patch folder through the relative marker, the
    // folder itself, and a device that never ends.
    LoadRig rig;
    const auto folder = rig.file("patches");
    fs::create_directories(folder);
    // This file exists and is a valid WAV file, so a refusal cannot be put down to a missing or
    // unreadable file.
    writeSineWav(rig.file("outside.wav"), 220.0, 4800);
    writeSineWav(folder / "inside.wav", 220.0, 4800);
    const std::string marker(sample::SampleManager::relativePathMarker);
    // The second row would lead to a real file beside the folder. The third names the same file as
    // the first, but with a "." step in it, so it is the form of the path that is refused.
    const struct
    {
        std::string path;
        bool loads;
    } cases[] = {
        {marker + "/inside.wav", true},
        {marker + "/../outside.wav", false},
        {marker + "/./inside.wav", false},
        {marker, false},
        {"/dev/zero", false},
    };
    auto& manager = *rig.e.sampleManager;
    // Paths that begin with the marker are resolved against this folder; it is set by hand because
    // no patch file is loaded here.
    manager.relativeRoot = folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        SampleID id;
        id.setMD5("0123456789abcdef0123456789abcdef");
        // The rows share one digest, so the path hash is what keeps their ids apart. The digest is
        // not that of inside.wav either, and the first row must load all the same.
        id.setPathHash(c.path);
        sample::Sample::SampleFileAddress address;
        address.path = c.path;
        manager.restoreFromSampleAddressesAndIDs({{id, address}});
        const auto s = manager.getSample(id);
        // A refused path still leaves a placeholder under its id, so whoever asks for the sample
        // gets an object and not null.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(!s->isMissingPlaceholder, c.loads);
    }
}

// Multi and part files dropped or listed with samples load through the patch loader; chosen as
// browser elements they take one undo step first.
TEST(PartAndMultiFiles, DroppedFilesAndBrowserElementsLoadPartsAndMultis)
{
    Saved f;
    const auto multi = f.source.file("Song.klm");
    const auto partFile = f.source.file("Bass.klp");
    f.saveMultiAndPart(multi, partFile);
    // Adds up the zones of all groups in a part, so a part that was emptied or never filled gives
    // 0.
    const auto zonesOf = [](LoadRig& rig, int part)
    {
        std::size_t n{0};
        for (const auto& g : rig.part(part).groups)
            n += g->zones.size();
        return n;
    };
    // Builds an element by hand as the browser would list it: index 1 stands for the part at index
    // 1, and -1 for the whole multi.
    const auto element = [](const fs::path& path, int index)
    {
        sample::compound::CompoundElement e;
        e.type = sample::compound::CompoundElement::INSTRUMENT;
        e.addr.path = path;
        e.addr.preset = index;
        return e;
    };

    LoadRig target;
    // The load below passes -1 for both part and group, so the selection decides and the file goes
    // into part 2, although it was saved from part 1.
    target.e.selectionManager->selectedPart = 2;
    target.call([&] { target.loads().loadSamplesIntoPartAndGroup({entry(partFile)}, -1, -1); });
    EXPECT_EQ(zonesOf(target, 2), 2u);
    EXPECT_EQ(target.e.undoHistory->undoStepCount(), 0u) << "a dropped file takes no step";
    EXPECT_FALSE(f.missing(target, 2, 1));

    // One part of the multi as an element: the selected part is replaced after a step.
    target.e.selectionManager->selectedPart = 5;
    target.call(
        [&] {
            target.loads().loadCompoundElementIntoSelectedPartAndGroup(element(multi, 1), 60, {},
                                                                       {});
        });
    EXPECT_EQ(zonesOf(target, 5), 2u);
    // An assertion that ends the test, because the next line reads the newest step, which must
    // exist.
    ASSERT_EQ(target.e.undoHistory->undoStepCount(), 1u);
    EXPECT_EQ(target.e.undoHistory->newestUndoStep()->describe(), "Load Part");
    // Part 5 was empty before the load, so undoing the step must leave it with no zones again.
    target.call([&] { target.e.undoHistory->undo(target.e); });
    EXPECT_EQ(zonesOf(target, 5), 0u);

    // The whole multi replaces the engine: part 2's zones go, part 1's arrive; undo brings
    // part 2 back.
    target.call(
        [&] {
            target.loads().loadCompoundElementIntoSelectedPartAndGroup(element(multi, -1), 60, {},
                                                                       {});
        });
    // Before this load part 2 held the two zones of the dropped part file and part 1 held none;
    // the multi has them the other way round.
    EXPECT_EQ(zonesOf(target, 1), 2u);
    EXPECT_EQ(zonesOf(target, 2), 0u);
    target.call([&] { target.e.undoHistory->undo(target.e); });
    EXPECT_EQ(zonesOf(target, 1), 0u);
    EXPECT_EQ(zonesOf(target, 2), 2u);

    // A dropped multi replaces the engine without a step.
    const auto steps = target.e.undoHistory->undoStepCount();
    target.call(
        [&]
        { target.loads().loadSampleIntoSelectedPartAndGroup(multi, 60, {}, {}, false, false); });
    // The multi did load, so the unchanged step count below is not the result of a drop that did
    // nothing.
    EXPECT_EQ(zonesOf(target, 1), 2u);
    EXPECT_EQ(target.e.undoHistory->undoStepCount(), steps);
    // None of the loads and undos in this test may have reported anything.
    EXPECT_EQ(target.titles(), std::vector<std::string>{});
}
} // namespace
} // namespace klvn::test
