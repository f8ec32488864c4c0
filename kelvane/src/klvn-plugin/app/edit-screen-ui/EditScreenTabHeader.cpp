/*
 * Creates the strip's child controls once, in the constructor, wires their callbacks and lays them
 * out at fixed pixel offsets. After that only the lock's state, the file caption and the bounds
 * change. The callbacks defined here that reach through `this` first test a weak reference to the
 * `alive` token, so one that fires after the header is gone does nothing.
 */
#include "edit-screen-ui/EditScreenTabHeader.h"

#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;

MappingZoneHeader::MappingZoneHeader(const EditorRoles* e, bool& zoneLock) : HasEditor(e)
{
    autoMapButton = std::make_unique<jcmp::TextPushButton>();
    autoMapButton->setLabel("AUTO-MAP");
    autoMapButton->onClick = editor->dialogs->makeComingSoon("This feature");
    addAndMakeVisible(*autoMapButton);
    // The mapping modes are not built: each button sends a number the engine only reads.
    const auto noOp = [this](int n)
    {
        // The token is captured weakly beside the raw `this`. A captured shared pointer would keep
        // the token alive by itself, and the test for expiry could not succeed.
        return [weak = std::weak_ptr<int>(alive), this, n]
        {
            if (!weak.expired())
                editor->data->sends.send(messaging::client::ClientToEngineMessageId::NoOpNumber, n);
        };
    };
    // The three modes are not built yet, and their tooltips say so.
    midiButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::MIDI);
    midiButton->tooltip = "Zone mapping from MIDI input (coming soon)";
    midiButton->onClick = noOp(1);
    addAndMakeVisible(*midiButton);
    midiUpDownButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::MIDI,
                                                           jcmp::GlyphPainter::UP_DOWN, 16);
    midiUpDownButton->tooltip = "Velocity ranges from MIDI input (coming soon)";
    midiUpDownButton->onClick = noOp(4);
    addAndMakeVisible(*midiUpDownButton);
    midiLeftRightButton = std::make_unique<jcmp::GlyphButton>(jcmp::GlyphPainter::MIDI,
                                                              jcmp::GlyphPainter::LEFT_RIGHT, 16);
    midiLeftRightButton->tooltip = "Key ranges from MIDI input (coming soon)";
    midiLeftRightButton->onClick = noOp(2);
    addAndMakeVisible(*midiLeftRightButton);
    lockToggle = std::make_unique<LockToggle>(zoneLock, "Lock");
    auto& lock = *lockToggle->widget;
    lock.drawMode = jcmp::ToggleButton::GLYPH_WITH_BODY;
    // Both states use the same glyph, so the picture alone does not tell locked from unlocked.
    lock.onGlyph = jcmp::GlyphPainter::LOCK;
    lock.offGlyph = jcmp::GlyphPainter::LOCK;
    lock.tooltip = "Lock the zones against edits with the mouse";
    lockToggle->onValueChanged = [weak = std::weak_ptr<int>(alive), this]
    {
        if (!weak.expired())
            editor->data->sends.setTabSelection(editor->data->model.copies, "mapping.lock",
                                                lockToggle->value ? "1" : "0");
    };
    addAndMakeVisible(lock);
    fileLabel = std::make_unique<jcmp::Label>();
    fileLabel->setText("FILE");
    addAndMakeVisible(*fileLabel);
    sampleNameMenu = std::make_unique<jcmp::MenuButton>();
    sampleNameMenu->onClick = editor->dialogs->makeComingSoon("This feature");
    addAndMakeVisible(*sampleNameMenu);
}

MappingZoneHeader::~MappingZoneHeader()
{
    // Members are destroyed only after this body has run, so the weak references expire while the
    // widgets still exist.
    alive.reset();
}

void MappingZoneHeader::setLockFromModel(bool locked)
{
    lockToggle->setValueFromModel(locked ? 1 : 0);
    lockToggle->widget->repaint();
}

void MappingZoneHeader::setSampleName(const std::string& caption)
{
    sampleNameMenu->setLabel(caption);
}

void MappingZoneHeader::resized()
{
    const auto b = getLocalBounds();
    // One pixel stays free above and below: a strip 20 pixels high gives y = 1 and h = 18. A strip
    // under 2 pixels high gives h = 0, not a negative height.
    const int x = b.getX(), y = b.getY() + 1, w = b.getWidth(), h = std::max(0, b.getHeight() - 2);
    autoMapButton->setBounds(x + 1, y, 85, h);
    midiButton->setBounds(x + 92, y, 16, h);
    midiLeftRightButton->setBounds(x + 114, y, 28, h);
    midiUpDownButton->setBounds(x + 148, y, 28, h);
    lockToggle->widget->setBounds(x + 443, y, 16, h);
    fileLabel->setBounds(x + 463, y, 40, h);
    // The file button takes the remaining width up to one pixel from the right edge: a strip 800
    // wide gives 298, ending at 799. At 502 or less the width is 0.
    sampleNameMenu->setBounds(x + 501, y, std::max(0, w - 502), h);
}
} // namespace klvn::ui::app::edit_screen
