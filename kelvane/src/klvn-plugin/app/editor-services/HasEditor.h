/*
 * klvn::ui::app::HasEditor: the back reference to the editor that its screens, panes, pop-ups and
 * type-ins hold, as the services they use (EditorServices.h). The editor is not owned; it
 * outlives every component it shows.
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
class EditorServices;
class KLVNEditorDataCache;

struct HasEditor
{
    explicit HasEditor(EditorServices* e) : editor(e) {}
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

    /// Binds a widget's attachment to the member it edits when that member lies inside the
    /// editor's data cache: every widget bound to the member then follows a change by any of
    /// them, and each new engine record reaches them all. A member of a payload the pane keeps
    /// itself is left alone. Needs KLVNEditorDataCache.h where it is used.
    template <typename Member, typename Attachment>
    void addSubscription(const Member& member, Attachment& attachment) const
    {
        subscribeInEditorCache(editorDataCache(), member, attachment);
    }
    /// The editor's data cache; none without an editor.
    KLVNEditorDataCache* editorDataCache() const;

    EditorServices* editor;
};
} // namespace klvn::ui::app
