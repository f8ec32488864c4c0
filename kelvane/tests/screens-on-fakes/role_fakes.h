// Fakes of the editor's roles, for a screen built without a whole editor: each fills one role
// and records what the screen asked of it. The data role's sends queue on a message controller
// whose serialization thread never starts, and are read back decoded.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "theme/ColorMap.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-responses/EditorModel.h"
#include "editor-services/EditorRoles.h"
#include "editor-responses/EditorSends.h"
#include "connectors/KLVNEditorDataCache.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-services/LentServices.h"
#include "theme/ThemeApplier.h"
#include "messaging/ClientMessageCodec.h"
#include "../support/no_engine_owner.h"
#include "messaging/MessageController.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::test::fakes
{
struct Sent
{
    int id;
    tao::json::value object;
};

// What the data role refers to, built before it.
struct DataParts
{
    test::NoEngine owner;
    messaging::MessageController controller{owner};
    ui::app::EditorModel ownModel;
    ui::app::EditorSends ownSends{controller};
    ui::app::KLVNEditorDataCache ownCache;
};

struct FakeData : DataParts, ui::app::EditorData
{
    FakeData() : EditorData(ownModel, ownSends, ownCache) {}
    /// The messages sent since the last call, decoded.
    std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        std::lock_guard lock(controller.inboundMutex);
        for (const auto& m : controller.inboundQueue)
        {
            const auto v = messaging::client::decodeClientMessage(m);
            out.push_back({v.at("id").as<int>(), v.at("object")});
        }
        controller.inboundQueue.clear();
        return out;
    }
};

// The default theme on the editor's own kind of style sheet, installed on `root`.
struct FakeLook : ui::app::EditorLook
{
    explicit FakeLook(juce::Component& root)
    {
        nxa::jucegui::style::StyleSheet::initializeStyleSheets([] {});
        styleSheet = std::make_shared<nxa::jucegui::style::StyleSheetBuiltInImpl>();
        themeApplier = std::make_unique<ui::theme::ThemeApplier>(&ui::app::loadLayoutAsset);
        themeApplier->recolorStylesheetWith(
            ui::theme::createColorMap(ui::theme::ColorMap::wireframe, &ui::app::loadLayoutAsset),
            *styleSheet);
        install(root);
    }
    /// Installs the sheet on the tree again, as the editor does once its screens are made.
    void install(juce::Component& root) { nxa::jucegui::style::installStyle(root, styleSheet); }
    void restyle() override { ++restyles; }
    juce::Colour themeColor(std::uint32_t id, float alpha) const override
    {
        ++colourReads;
        return nxa::jucegui::style::toJuceColour(themeApplier->colorMap().get(id, alpha));
    }
    void drawTextRowsPanel(juce::Graphics&, juce::Rectangle<float>, std::uint32_t, std::uint32_t,
                           std::uint32_t, const std::vector<std::string>& rows) const override
    {
        panels.push_back(rows);
    }
    void repaintEditor() override { ++repaints; }
    void setEditorMouseCursor(const juce::MouseCursor&) override {}
    void showTooltip(const juce::Component&) override { ++tooltipsShown; }
    void showTooltip(const juce::Component&, juce::Point<int>) override { ++tooltipsShown; }
    void hideTooltip() override {}
    void setTooltipContents(const std::string& title, const std::vector<std::string>&) override
    {
        tooltipTitles.push_back(title);
    }
    void updateTooltipContents(const std::string& title,
                               const std::vector<nxa::jucegui::components::ToolTip::Row>&) override
    {
        tooltipTitles.push_back(title);
    }

    mutable int colourReads{0};
    mutable std::vector<std::vector<std::string>> panels;
    int restyles{0}, repaints{0}, tooltipsShown{0};
    std::vector<std::string> tooltipTitles;
};

// Menus shown inside `root`, with the targets they were asked for.
struct FakeMenus : ui::app::EditorMenus
{
    explicit FakeMenus(juce::Component& r) : root(r) {}
    juce::PopupMenu::Options defaultPopupMenuOptions(juce::Component* target) override
    {
        optionTargets.push_back(target);
        auto options = juce::PopupMenu::Options().withParentComponent(&root);
        return target ? options.withTargetComponent(target) : options;
    }
    void popupMenuForContinuous(nxa::jucegui::components::ContinuousParamEditor* w) override
    {
        continuousMenus.push_back(w);
    }
    void bindContinuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor& w) override
    {
        bound.push_back(&w);
    }
    void
    configureHasDiscreteMenuBuilder(nxa::jucegui::components::HasDiscreteParamMenuBuilder&) override
    {
    }
    void showMainMenu(bool) override {}
    void addTuningMenu(juce::PopupMenu&, bool) override {}
    void addOmniFlavorMenu(juce::PopupMenu&) override {}

    juce::Component& root;
    std::vector<juce::Component*> optionTargets;
    std::vector<nxa::jucegui::components::ContinuousParamEditor*> continuousMenus;
    std::vector<nxa::jucegui::components::ContinuousParamEditor*> bound;
};

// File dialogs that stay open until the test answers them.
struct FakeDialogs : ui::app::EditorDialogs
{
    void displayError(const std::string& title, const std::string& message) override
    {
        errors.push_back(title + ": " + message);
    }
    std::function<void()> makeComingSoon(const std::string&) override
    {
        return [] {};
    }
    void promptOKCancel(const std::string&, const std::string&, std::function<void()>,
                        std::function<void()>) override
    {
    }
    void displayModalOverlay(std::unique_ptr<juce::Component>) override {}
    std::size_t modalOverlayCount() const override { return 0; }
    juce::Component* modalOverlay(std::size_t) const override { return nullptr; }
    void markWelcomeSeen() override {}
    void launchFileChooser(std::unique_ptr<juce::FileChooser>&,
                           const ui::app::FileChooserRequest& request,
                           ui::app::ChosenFiles done) override
    {
        requests.push_back(request);
        openDialog = std::move(done);
    }
    std::filesystem::path patchesFolder() const override { return {}; }

    std::vector<std::string> errors;
    std::vector<ui::app::FileChooserRequest> requests;
    ui::app::ChosenFiles openDialog;
};

// The roles a test fills, alive while it exists.
struct Roles : ui::app::EditorRoles
{
    Roles() { alive = token; }
    std::shared_ptr<const int> token{std::make_shared<const int>(0)};
};

// The user defaults a test hands over; no sample manager.
struct FakeLent : ui::app::LentServices
{
    explicit FakeLent(infrastructure::DefaultsProvider* d) : defaults(d) {}
    infrastructure::DefaultsProvider* userDefaults() const override { return defaults; }
    sample::SampleManager* sampleManager() const override { return nullptr; }
    infrastructure::DefaultsProvider* defaults;
};
} // namespace klvn::test::fakes
