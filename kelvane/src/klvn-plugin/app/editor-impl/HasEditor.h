/*
 * klvn::ui::app::HasEditor: the back reference to the editor that its screens, panes, pop-ups and
 * type-ins hold. The editor is not owned; it outlives every component it shows.
 */
#pragma once

#include <string>

namespace nxa::jucegui::data
{
struct Continuous;
struct Discrete;
} // namespace nxa::jucegui::data

namespace klvn::ui::app
{
class KLVNEditor;

struct HasEditor
{
    explicit HasEditor(KLVNEditor* e) : editor(e) {}
    /// A component built inside another editor component shares its editor.
    explicit HasEditor(const HasEditor& other) = default;
    HasEditor& operator=(const HasEditor&) = delete;
    virtual ~HasEditor() = default;

    /// The shared tooltip's title becomes the source's label and its one row the value's text,
    /// with the source's alternate text for it in parentheses at the row's right when it has one.
    /// These neither show nor move the tooltip.
    void updateContinuousValueTooltip(const nxa::jucegui::data::Continuous& source) const;
    void updateDiscreteValueTooltip(const nxa::jucegui::data::Discrete& source) const;
    /// A title over one line of text.
    void showSimpleTooltip(const std::string& title, const std::string& line) const;

    KLVNEditor* editor;
};
} // namespace klvn::ui::app
