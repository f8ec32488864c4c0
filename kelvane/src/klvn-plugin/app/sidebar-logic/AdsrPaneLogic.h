/*
 * The envelope pane's decisions without a toolkit: its title by gate mode, the hamburger menu as
 * data, the sustain label, the key its tab is stored under and the messages it sends (14, 15 and
 * 19 on one envelope, 12 with kind 4 around a gesture).
 *
 * A pane built with index 0 shows envelope 0 (the amplitude envelope); one built with index 1 has
 * four tabs for envelopes 1 to 4.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modulation/ModulatorStorage.h"

#include "editor-responses/MenuModel.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
using AdsrStorage = klvn::modulation::modulators::AdsrStorage;

/// The envelope a pane's controls address: 0 on an index-0 pane, tab + 1 on the tabbed pane.
constexpr int envelopeIndexFor(int paneIndex, int tab)
{
    return paneIndex == 0 ? 0 : tab + 1;
}

/// "AMP EG" with the gate mode on the zone's index-0 pane; `current` elsewhere, and for a mode
/// outside 0..3.
std::string adsrPaneTitle(int paneIndex, bool forZone, std::int32_t gateMode,
                          const std::string& current);
/// "B" while the gate mode has no sustain (1 and 2), else "S".
std::string sustainLabel(std::int32_t gateMode);
/// "multi.zone.eg" or "multi.group.eg".
std::string envelopeTabKey(bool forZone);

/// The id of the hamburger menu's "Gate on Voice Sounding"; a gate mode's item has the mode.
inline constexpr std::int32_t groupGateMenuId{-1};
/// The hamburger menu: a header, the gate modes ("Sample Gated" for zones only) and, for groups,
/// "Gate on Voice Sounding".
std::vector<MenuItem<std::int32_t>> envelopeMenu(int paneIndex, bool forZone, int tab,
                                                 const AdsrStorage& s);

/// 14 and 15: [forZone, envelope, position, value]; 19: [forZone, envelope, whole record];
/// 12: [4, forZone, envelope].
void sendEnvelopeFloat(EditorSends& sends, bool forZone, int envelope, std::int64_t position,
                       float value);
void sendEnvelopeBool(EditorSends& sends, bool forZone, int envelope, std::int64_t position,
                      bool value);
void sendFullEnvelope(EditorSends& sends, bool forZone, int envelope, const AdsrStorage& s);
void sendEnvelopeBeginEdit(EditorSends& sends, bool forZone, int envelope);
} // namespace klvn::ui::app::edit_screen
