/*
 * Client messages of the sample browser: device locations (102, 103, 105), updates (104), sample
 * preview (106) and worker status (107).
 *
 * Each type names its id, its payload type and `executeOnSerialization`, which runs on the
 * serialization thread with the engine mutex held (see ClientMessageDispatch.h). The payload is
 * decoded whole and checked before anything is recorded or changed; a request that fails a check
 * raises std::invalid_argument, which the message boundary reports.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "json_records/CompoundElementJson.h"
#include "json_records/MacroJson.h"
#include "json/MissingResolutionWorkItemJson.h"
#include "json/PartConfigurationJson.h"
#include "json/PartNamesJson.h"
#include "json_records/SampleFileAddressJson.h"
#include "json/ZoneAddressJson.h"
#include "client/ClientMessageDeclaration.h"
#include "client/ClientPayloads.h"
#include "protocol/PayloadConversion.h"
#include "sample/compound/CompoundElement.h"
#include "undo_manager/UndoItems.h"

namespace klvn::messaging::client
{
// The sample browser.
KLVN_CLIENT_MESSAGE(AddBrowserDeviceLocation, std::tuple<std::string, bool>);
KLVN_CLIENT_MESSAGE(RescanBrowserLocation, std::string);
KLVN_CLIENT_MESSAGE(RequestBrowserUpdate, bool);
KLVN_CLIENT_MESSAGE(RemoveBrowserDeviceLocation, std::string);
/// [action 0 stop / 1 load and start / 2 amplitude, amplitude, sample file address].
KLVN_CLIENT_MESSAGE(PreviewBrowserSample,
                    std::tuple<I32, float, sample::Sample::SampleFileAddress>);
KLVN_CLIENT_MESSAGE(BrowserWorkerStatus, std::tuple<I32, I32>);

/// The message types of this file, for the handler table.
using BrowserMessages =
    std::tuple<AddBrowserDeviceLocation, RescanBrowserLocation, RequestBrowserUpdate,
               RemoveBrowserDeviceLocation, PreviewBrowserSample, BrowserWorkerStatus>;
} // namespace klvn::messaging::client
