/*
 * klvn::ui::app::EditorCommands: the work of the editor and of its other screens that a screen
 * or pane asks for (the commands role of EditorRoles.h): which screen shows, edits of every
 * part's configuration, the tuning and theme files, the routing panes' rebuild, the edit
 * screen's side, its selection commands and sounding zones, and the header's patch name. The
 * editor hands each on to the screen that does it.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace klvn::messaging::client
{
struct WireZoneAddress;
}

namespace klvn::ui::app
{
enum KeyCommands : std::int32_t;

class EditorCommands
{
  public:
    virtual ~EditorCommands();

    /// Stores the screen number and shows screen 0 play, 1 edit or 2 mixer, mirroring
    /// "main_screen" to the engine; any other number is stored, changes no screen and mirrors an
    /// empty value.
    virtual void setActiveScreen(std::int32_t screen) = 0;
    /// Sets one member of every part configuration the engine has sent and sends each (121).
    virtual void setAllPartsConfigurationMember(const char* key, std::int32_t value) = 0;
    /// Message 96 with the scale and keyboard-mapping texts, unparsed.
    virtual void sendSclKbm(const std::string& scl, const std::string& kbm) = 0;
    /// Asks for a theme file to write the theme in use to, or to apply.
    virtual void promptForSaveTheme() = 0;
    virtual void promptForLoadTheme() = 0;
    /// Rebuilds the zone's and then the group's routing pane, posted to the message loop.
    virtual void rebuildRoutingPanes() = 0;
    /// The edit screen shows the side of a sidebar tab (0 part, 1 group, 2 zone).
    virtual void showEditScreenSideOfTab(int tab) = 0;
    /// The header shows the patch name again (the part's beside the group and zone tabs, the
    /// multi's otherwise).
    virtual void refreshPatchNameDisplay() = 0;
    /// The edit screen's selection commands on the zone or group list; false when the command
    /// is not one of them or there is no edit screen.
    virtual bool doSelectionKeyCommand(KeyCommands command, bool forZone) = 0;
    /// Voices sounding in each zone as the edit screen last counted them (only zones with at
    /// least one are listed); null without an edit screen.
    virtual const std::map<messaging::client::WireZoneAddress, std::uint64_t>*
    playingZones() const = 0;
};
} // namespace klvn::ui::app
