/*
 * Turns the routing pane's plain numbers into what it shows: a path into a name and a layout
 * document, an output address into a bus name, an oversampling mode into a label and its
 * successor. Numbers outside the known sets get a fallback instead of an error. The value
 * descriptions are built on first use and handed out by reference, so callers share one object.
 */
#include "sidebar-logic/RoutingPaneLogic.h"

#include <algorithm>
#include <array>

#include "utils/MemberMetadataTable.h"

namespace klvn::ui::app::edit_screen
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

std::string routingDisplayName(int path)
{
    // Indexed by path, so the order must match that of the document table in
    // routingLayoutDocument.
    static const std::array<const char*, numRoutingPaths> names{
        "Ser 1 : Linear",
        "Ser 2 : > { 1 | 2 } > { 3 | 4 } >",
        "Ser 3 : > 1 > { 2 | 3 } > 4 >",
        "Par 1 : > { 1 | 2 | 3 |4 } >",
        "Par 2 : > { { 1>2 } | { 3 > 4 } } >",
        "Par 3 : > { 1 | 2 | 3 } > 4 >",
        "Bypass"};
    return path >= 0 && path < numRoutingPaths ? names[static_cast<std::size_t>(path)] : "ERROR";
}

std::string routingLayoutDocument(int path)
{
    static const std::array<const char*, numRoutingPaths> files{
        "linear.json", "ser2.json", "ser3.json", "par1.json", "par2.json", "par3.json", "byp.json"};
    const char* file =
        path >= 0 && path < numRoutingPaths ? files[static_cast<std::size_t>(path)] : files[0];
    return std::string("procrouting-layouts/") + file;
}

std::string routingDrawingFor(const std::string& document)
{
    // Cuts at the first ".json": "procrouting-layouts/ser2.json" gives
    // "procrouting-layouts/ser2_path.svg".
    const auto at = document.find(".json");
    if (at == std::string::npos)
        return {};
    return document.substr(0, at) + "_path.svg";
}

std::string busName(int address, const std::string& defaultName)
{
    if (address < 0)
        return defaultName;
    if (address == 0)
        return "Main";
    // Addresses 1 to 16 are buses and the rest count on from there: 16 is "Bus 16", 17 is "Aux 1",
    // 20 is "Aux 4".
    if (address <= 16)
        return "Bus " + std::to_string(address);
    return "Aux " + std::to_string(address - 16);
}

namespace
{
// Button position to mode; click and wheel walk these positions, not the mode numbers.
constexpr std::array<int, 3> oversampleOrder{0, 2, 1};

int oversamplePosition(int mode)
{
    const auto it = std::find(oversampleOrder.begin(), oversampleOrder.end(), mode);
    return it == oversampleOrder.end() ? -1 : static_cast<int>(it - oversampleOrder.begin());
}
} // namespace

std::string oversampleLabel(int mode)
{
    if (mode == 0)
        return "HQ: OFF";
    if (mode == 1)
        return "HQ: AUTO";
    return "HQ: ON";
}

int oversampleAfterClick(int mode)
{
    const int at = oversamplePosition(mode);
    // A mode outside the three steps to "on".
    if (at < 0)
        return 2;
    // The modulo closes the circle: 0 to 2, 2 to 1, 1 back to 0.
    return oversampleOrder[static_cast<std::size_t>((at + 1) % 3)];
}

int oversampleAfterWheel(int mode, int steps)
{
    // An unknown mode counts as position 0. Unlike a click, the wheel stops at the ends: mode 2
    // with three steps up gives 1 and stays there.
    const int at = std::max(oversamplePosition(mode), 0);
    return oversampleOrder[static_cast<std::size_t>(std::clamp(at + steps, 0, 2))];
}

const ParamMetaData& volumeMetaData()
{
    static const auto md = ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Volume");
    return md;
}

const ParamMetaData& panMetaData()
{
    static const auto md = ParamMetaData().asPanPosition().withName("Pan");
    return md;
}

const ParamMetaData& velocitySensitivityMetaData()
{
    static const auto md = member_metadata_detail::withDefault(ParamMetaData().asPercent(), 0.6f)
                               .withName("Velocity Sensitivity");
    return md;
}

const ParamMetaData& routingPathMetaData()
{
    namespace mm = member_metadata_detail;
    // The labels come from processorRoutingLabels(), so a new path needs an entry there as well as
    // in the two tables above.
    static const auto md = mm::withType(ParamMetaData(), ParamMetaData::INTEGER)
                               .withBounds(0, numRoutingPaths - 1)
                               .withDiscreteValueList(mm::processorRoutingLabels(), false);
    return md;
}

const ParamMetaData& processorOutputMetaData()
{
    static const auto md = ParamMetaData().asDecibelFromAmplitude(18).withName("Output");
    return md;
}
} // namespace klvn::ui::app::edit_screen
