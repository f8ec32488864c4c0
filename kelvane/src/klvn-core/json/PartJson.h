/*
 * The stored form of one whole part: "config", "names", "macros" (16, held by the engine for the
 * part's slot), "groups" (one group document each) and "partEffectStorage" (its four effect
 * slots); when the thread streams for one part as a unit (reason PART) also "streamingVersion",
 * "streamedForPart" and "samplesUsedByPart" (the [identity, file address] pairs of the samples
 * its zones use, so that a part file finds its samples on its own) and "selection" (the part's
 * selection record, json/SelectionStateJson.h, through the engine's selection service).
 *
 * Reading a document with "streamedForPart" opens a versioned read of its "streamingVersion"
 * (absent: 0) for everything in it, the sample list included; a version newer than this build is
 * reported and read on. Older streams: at or below 0x20240817 only the top-level "channel" is
 * read of the configuration; at or below 0x20260916 the names are read from "config".
 *
 * Threads: the caller's, under its stream context. The reader replaces the part's groups and so
 * runs only while the audio thread does not render the part.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <tao/json/forward.hpp>

namespace klvn::engine
{
class Engine;
class Group;
class Part;
} // namespace klvn::engine

namespace klvn::json
{
/// Streams at or below this version keep only the MIDI channel, as the top-level "channel".
inline constexpr std::uint64_t lastStreamWithTopLevelChannel{0x20240817};
/// Streams at or below this version keep the part names inside "config".
inline constexpr std::uint64_t lastStreamWithNamesInConfig{0x20260916};

tao::json::value partToJson(const engine::Part& part);
/// `partToJson` with "groups" an empty array, for a writer that writes the groups itself.
tao::json::value partToJsonWithoutGroups(const engine::Part& part);
/// Checks that the document holds its groups (unless the reason is LISTING) before anything
/// changes, then destroys the part's groups and reads: for a stand-alone part document its
/// samples (restored through the engine's sample manager), configuration (the MIDI channel is
/// kept when the reason is PART), names, macros (into the engine's macros of the part's slot),
/// effect slots (reset first), groups and, in an engine, the stored selection (its addresses
/// pointed at this part's slot); then rebuilds the part's effects from the slots and
/// re-derives its channel, keyswitch and round-robin state (`Part::initializeAfterUnstream`).
/// Under the reason LISTING the part is left without groups, and samples and effects are not
/// touched. A failure after the check leaves the part as far as it was read; the stream context
/// is restored on every exit.
void partFromJson(const tao::json::value& v, engine::Part& part);
/// The same for a part whose groups were read from this document already, apart from any engine
/// (its "groups" is then only checked to be there): the part takes `groupsRead` over in their
/// order instead of reading "groups", and in an engine finishes each as `groupFromJson` would
/// have there (json/ZoneGroupJson.h). `groupsRead` is left empty.
void partFromJson(const tao::json::value& v, engine::Part& part,
                  std::vector<std::unique_ptr<engine::Group>>& groupsRead);
/// `partFromJson` into a part in no engine as a trial of a load, which reads everything the load
/// reads but never plays the part: its effects are not built (a slot's effect can take megabytes)
/// nor its running state set up. The groups come from `groupsRead` as above, or from "groups"
/// when it is null.
void partTrialFromJson(const tao::json::value& v, engine::Part& part,
                       std::vector<std::unique_ptr<engine::Group>>* groupsRead);
/// Reads what `partFromJson` hands to the engine of a part in an engine (the macros, the stored
/// selection and a stand-alone part document's sample list) into records of its own and throws
/// what those readers throw; changes nothing. With `partFromJson` into a part in no engine, the
/// check of a whole part document.
void checkPartEngineRecords(const tao::json::value& v);

/// Replaces the engine's part in `slot` (0..15) by the document, all or nothing: the document
/// is read into a fresh part that starts with the slot's configuration and names, and takes the
/// slot only when the whole read succeeded; a failure leaves the old part, the samples, the
/// macros and the part's selection exactly as they were and passes the error on. Ends every
/// sounding voice first. Audio stopped, engine mutex held; the caller applies the part
/// configurations and refreshes the editor.
void replacePartFromJson(const tao::json::value& v, engine::Engine& engine, std::int16_t slot);
} // namespace klvn::json
