// The editor's tuning menu and its MIDI channel usage and MPE menu: built afresh on each opening
// from the editor's copies; every choice sends one client message and acts only while the editor
// exists. A part's whole configuration is sent only once the engine has sent it.
#include <string>

#include "KLVNEditor.h"
#include "infrastructure/DefaultsProvider.h"

namespace klvn::ui::app
{
namespace
{
using Safe = juce::Component::SafePointer<KLVNEditor>;

// Adds an item whose action runs only while the editor exists.
void addAction(juce::PopupMenu& menu, const juce::String& text, bool enabled, bool ticked,
               KLVNEditor* editor, std::function<void(KLVNEditor&)> action)
{
    menu.addItem(text, enabled, ticked,
                 [safe = Safe(editor), action = std::move(action)]
                 {
                     if (safe)
                         action(*safe);
                 });
}

bool flagOf(const JsonRecord& record, const char* key, bool fallback)
{
    const auto* v = record.value.find(key);
    return v && v->is_boolean() ? v->get_boolean() : fallback;
}

std::int64_t numberOf(const JsonRecord& record, const char* key, std::int64_t fallback)
{
    const auto* v = record.value.find(key);
    if (!v)
        return fallback;
    if (v->is_signed())
        return v->get_signed();
    if (v->is_unsigned())
        return static_cast<std::int64_t>(v->get_unsigned());
    if (v->is_double())
        return static_cast<std::int64_t>(v->get_double());
    return fallback;
}

// The configuration members the menus change.
constexpr const char* skipTuningKey{"f12"};
constexpr const char* mpeBendRangeKey{"mbr"};
constexpr const char* mpeSmoothingKey{"mps"};
} // namespace

void KLVNEditor::addTuningMenu(juce::PopupMenu& menu, bool withTitle)
{
    const auto& c = model.copies;
    const auto mode = c.tuningMode;
    const auto resolution = c.tuningZoneResolution;
    const bool mts = mode == 1 || mode == 2;
    if (withTitle)
    {
        menu.addSectionHeader("Tuning");
        menu.addSeparator();
    }
    const auto useMts = mts ? c.lastTuningModeOther : c.lastTuningModeOneOrTwo;
    const auto sendMode = [resolution](std::int32_t m)
    { return [m, resolution](KLVNEditor& e) { e.sends.applyTuningStatus(m, resolution); }; };
    addAction(menu, "Use MTS-ESP", true, mts, this, sendMode(useMts));
    menu.addItem(mtsEspSourceFound ? "MTS-ESP source found" : "No MTS-ESP source", false, false,
                 [] {});
    menu.addSectionHeader("MTS-ESP Updates");
    addAction(menu, "Continuous", mts, mode == 1, this, sendMode(1));
    addAction(menu, "Note-On Only", mts, mode == 2, this, sendMode(2));
    menu.addSectionHeader("Without MTS-ESP");
    addAction(menu, "Twelve-Tone Equal Temperament", true, mode == 0, this, sendMode(0));

    juce::PopupMenu skip;
    for (std::int16_t p = 0; p < numParts; ++p)
        addAction(skip, "Part " + juce::String(p + 1), true,
                  flagOf(c.partConfigurations[static_cast<std::size_t>(p)], skipTuningKey, false),
                  this,
                  [p](KLVNEditor& e)
                  {
                      auto& copies = e.model.copies;
                      const auto i = static_cast<std::size_t>(p);
                      // A part whose configuration has not arrived keeps the engine's.
                      if (!copies.partConfigurationReceived[i])
                          return;
                      auto& record = copies.partConfigurations[i];
                      record.value[skipTuningKey] = !flagOf(record, skipTuningKey, false);
                      e.sends.updatePartFullConfig(copies, p);
                  });
    menu.addSubMenu("Skip Tuning for Part", skip);
    addAction(menu, "SCL/KBM Scale", !c.sclText.empty(), mode == 3, this, sendMode(3));
    menu.addSeparator();

    juce::PopupMenu scl;
    addAction(scl, "Reset to No SCL/KBM", !c.sclText.empty() || !c.kbmText.empty(), false, this,
              [](KLVNEditor& e) { e.sendSclKbm({}, {}); });
    menu.addSubMenu("SCL/KBM", scl);
    menu.addSeparator();

    const bool awareEnabled = mode == 1 || mode == 3;
    addAction(menu, "Tuning-Aware Pitch Bend", awareEnabled, c.pitchBendTuningAwareness, this,
              [](KLVNEditor& e)
              {
                  auto& aware = e.model.copies.pitchBendTuningAwareness;
                  aware = !aware;
                  e.sends.send(ClientToEngineMessageId::ApplyPitchBendTuningAwareness, aware);
              });
    addAction(menu, "Tuning-Aware MPE/Note Expression glides", awareEnabled, c.mpeTuningAwareness,
              this, [](KLVNEditor& e) { e.toggleMpeTuningAwareness(); });
}

void KLVNEditor::addOmniFlavorMenu(juce::PopupMenu& menu)
{
    static constexpr const char* names[] = {"Omni", "MPE", "Channel/Octave"};
    const auto usage = model.copies.omniFlavor;
    menu.addSectionHeader("MIDI Channel usage");
    menu.addSeparator();
    for (std::int32_t f = 0; f < 3; ++f)
        addAction(menu, names[f], true, usage == f, this,
                  [f](KLVNEditor& e) { e.setOmniFlavor(f, false); });
    menu.addSeparator();
    const juce::String name = usage >= 0 && usage <= 2 ? names[usage] : "";
    addAction(menu, "Use " + name + " as default for new instances", true, false, this,
              [](KLVNEditor& e) { e.setOmniFlavorDefault(e.model.copies.omniFlavor); });
    menu.addSeparator();

    const auto& first = model.copies.partConfigurations[0];
    const auto range = numberOf(first, mpeBendRangeKey, 24);
    const auto smoothing = numberOf(first, mpeSmoothingKey, 0);
    juce::PopupMenu mpe;
    mpe.addSectionHeader("MPE Settings");
    mpe.addSeparator();
    for (const std::int32_t r : {12, 24, 48, 96})
        addAction(mpe, juce::String(r) + " semi bend range", true, range == r, this,
                  [r](KLVNEditor& e) { e.setAllPartsConfigurationMember(mpeBendRangeKey, r); });
    mpe.addSeparator();
    mpe.addSectionHeader("MPE Pitch Smoothing");
    for (const std::int32_t t : {0, 10, 25, 50, 100})
        addAction(mpe, t == 0 ? juce::String("Off") : juce::String(t) + "ms", true, smoothing == t,
                  this,
                  [t](KLVNEditor& e) { e.setAllPartsConfigurationMember(mpeSmoothingKey, t); });
    mpe.addSeparator();
    addAction(mpe, "Tuning-Aware MPE glides", model.copies.tuningMode == 1,
              model.copies.mpeTuningAwareness, this,
              [](KLVNEditor& e) { e.toggleMpeTuningAwareness(); });
    menu.addSubMenu("MPE Settings", mpe);
}

void KLVNEditor::setAllPartsConfigurationMember(const char* key, std::int32_t value)
{
    for (std::int16_t p = 0; p < numParts; ++p)
    {
        const auto i = static_cast<std::size_t>(p);
        if (!model.copies.partConfigurationReceived[i])
            continue;
        model.copies.partConfigurations[i].value[key] = value;
        sends.updatePartFullConfig(model.copies, p);
    }
}

void KLVNEditor::toggleMpeTuningAwareness()
{
    auto& aware = model.copies.mpeTuningAwareness;
    aware = !aware;
    sends.send(ClientToEngineMessageId::ApplyMpeTuningAwareness, aware);
}

void KLVNEditor::sendSclKbm(const std::string& scl, const std::string& kbm)
{
    sends.send(ClientToEngineMessageId::ApplySclKbm, std::make_tuple(scl, kbm));
}

void KLVNEditor::setOmniFlavorDefault(std::int32_t flavour)
{
    if (defaults)
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::omniFlavor, flavour);
}
} // namespace klvn::ui::app
