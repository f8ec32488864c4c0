/*
 * One mixer bus's sends and channel settings as the mixer keeps them: the engine's record
 * (`engine::BusSendStorage`, that of engine message 32 and of client message 101), read and
 * written with the engine's JSON of it (json::busSendStorageFromJson and
 * json::busSendStorageToJson).
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include "json_records/BusSendStorage.h"

namespace klvn::ui::app::mixer_screen
{
using BusSendRecord = engine::BusSendStorage;
} // namespace klvn::ui::app::mixer_screen
