/*
 * The SFZ player's editor: made anew each time its VST3 view opens, given the view's controller
 * interface, attached to the view's frame by open and taken out of it by close. It hears the
 * plug-in's values and replies through its receiver (Editor::Impl). User-interface thread only.
 */
#pragma once

#include "editor/EditorModel.h"

#include <memory>
#include <optional>

namespace VSTGUI
{
class CFrame;
}

namespace tamsel
{
class Editor
{
  public:
    static constexpr int kWidth = 775;
    static constexpr int kHeight = 515;

    explicit Editor(EditorController& controller);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    void open(VSTGUI::CFrame& frame);
    void close();
    bool isOpen() const;

    /// The zoom factor the stored "default_zoom" opens the editor at, or none when the stored
    /// text is not one of the zoom table's percentages.
    static std::optional<double> defaultZoom();

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};
} // namespace tamsel
