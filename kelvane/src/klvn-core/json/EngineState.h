/*
 * The engine state document and the entry points that turn it into bytes and back: the host's
 * saved state (compact JSON text), and later multi files, initial states and whole-engine undo.
 *
 * The document is one JSON object, members in key order: "dawExtraState" (host saves only: the
 * edited colour map and the Scala texts), "patch" ({"busses", "parts": 16 part documents}),
 * "runtimeConfig" ("tm", "tz", "ma", "pa", and "of" in host saves), "sampleManager"
 * ({"sampleAddresses": [[identity, address], ...]} in identity order), "selectionManager" (the
 * selection record of json/SelectionStateJson.h, or null), "streamingVersion"
 * (0x20261014) and "streamingVersionHumanReadable" ("2026-10-14"). Readers ignore members they
 * do not know.
 *
 * Threads: the caller holds the engine mutex (the serialization thread, or the host's thread
 * that saves the state). Nothing here runs on the audio thread.
 *
 * Failures are exceptions derived from std::exception. Loading is all-or-nothing: the bytes are
 * parsed and the whole document is read apart from the engine (the parts' groups and zones into
 * a patch of their own) before anything in the engine changes; the document is then read into a
 * fresh patch and selection manager, taking over the groups read apart, while the old ones wait
 * aside with a picture of the rest (json/LoadRollback.h), and a record that fails part-way puts
 * them back, so a state that cannot be read leaves the engine exactly as it was. JSON text is
 * parsed once, group by group (`prepareEngineState`); a host's load does that part on its own
 * thread and leaves only the install to the serialization thread.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tao/json/forward.hpp>

namespace klvn::engine
{
class Engine;
class Patch;
} // namespace klvn::engine

namespace klvn::json
{
/// Nesting deeper than any document uses is refused before it can exhaust the stack.
inline constexpr std::size_t maxDocumentNesting{256};

/// Documents at or below this version chose a part's MIDI mode by its channel (-2 MPE, -3
/// Ch/Oct).
inline constexpr std::uint64_t lastStreamWithLegacyChannelModes{0x20260520};

/// Compact JSON text (no whitespace) or pretty text (indent 3, "\n"). A value the engine holds
/// always writes: a NaN number as 0, an infinite one as the largest float of its sign.
std::string toText(const tao::json::value& v, bool pretty);

/// One JSON value from JSON text (whitespace around it allowed, nothing else) or from msgpack
/// (exactly one value, UTF-8 strings). Throws the parser's error, std::runtime_error, for
/// empty, malformed, truncated or too deeply nested input.
tao::json::value parseStream(std::string_view bytes, bool msgpack);

/// Builds the document from the engine under the calling thread's stream reason. Macro values
/// are read atomically, so the audio thread may keep setting them.
tao::json::value engineStateToJson(const engine::Engine& engine);
/// Reads the whole document, then replaces the engine's state with it, the selection and the
/// other-tab selections included; every sounding voice ends. On failure nothing else changes.
void engineStateFromJson(const tao::json::value& document, engine::Engine& engine);

/// Reads the whole document as `engineStateFromJson` would, into records of its own in no
/// engine, and throws what that load would throw for it; changes nothing. A document it passes
/// loads. Any thread, under the caller's stream context; allocates about as much as the load.
void checkEngineState(const tao::json::value& document);

/// A document read as a load reads it, apart from any engine, ready to replace an engine's state:
/// every record read and checked, the parts' groups and zones built (without their samples). The
/// document itself stays small: the groups are in `patch` instead.
struct PreparedEngineState
{
    PreparedEngineState();
    PreparedEngineState(PreparedEngineState&&) noexcept;
    PreparedEngineState& operator=(PreparedEngineState&&) noexcept;
    ~PreparedEngineState();

    /// The document without the groups of its parts.
    std::unique_ptr<tao::json::value> document;
    /// The parts with their groups; null when the document holds no patch.
    std::unique_ptr<engine::Patch> patch;
};

/// Parses JSON text once and reads it as `engineStateFromJson` would, apart from any engine,
/// throwing what that load would throw for it (std::runtime_error "the text is not a JSON
/// object" for a document of another kind). Each group is read as soon as its text is parsed
/// (json/GroupStreamingBuilder.h), so that the document never exists as one tree; a document of
/// another version than this build writes is parsed again as a whole. Any thread, under the
/// caller's stream context; the result is installed on the engine's.
PreparedEngineState prepareEngineState(std::string_view text);
/// Replaces the engine's state with a prepared document, as `engineStateFromJson` does (the
/// selection and the other-tab selections included; every sounding voice ends); on failure
/// nothing else changes. Must run while the audio thread is stopped.
void installEngineState(PreparedEngineState prepared, engine::Engine& engine);

/// Turns the channel sentinels of a legacy document into the engine's omni flavour (MPE before
/// Ch/Oct, each switch reported as a warning) and sets every part on a sentinel to omni.
void recoverLegacyChannelModes(engine::Engine& engine);

/// The document as JSON text.
std::string streamEngineState(const engine::Engine& engine, bool pretty);
/// Parses the bytes and replaces the engine's state with the document, then sends the client
/// the full refresh. Must run while the audio thread is stopped.
void unstreamEngineState(engine::Engine& engine, std::string_view bytes, bool msgpack);
/// The same for a document already parsed (see parseStream).
void unstreamEngineState(engine::Engine& engine, const tao::json::value& document);
/// The same for a prepared document (see prepareEngineState).
void unstreamEngineState(engine::Engine& engine, PreparedEngineState prepared);
} // namespace klvn::json
