/*
 * Builds the services over the engine: a fresh selection and undo history, the client message
 * handler table and the refresh senders. The plug-in and the tests hand the result to
 * `klvn::engine::Engine`'s constructor. Any thread; allocates.
 */
#pragma once

#include "engine/EngineServices.h"

namespace klvn::messaging::client
{
engine::EngineServices makeEngineServices();

/// The answer to client messages 0 and 2: everything the client shows, in refresh order.
/// Serialization thread, engine mutex held.
void sendFullRefreshToClient(engine::Engine& engine);
/// Engine-to-client message 8: `selection::EngineSelection::getPartGroupZoneStructure`.
/// Serialization thread, engine mutex held.
void sendAllPartsStructureToClient(engine::Engine& engine);
} // namespace klvn::messaging::client
