/*
 * klvn::ui::app::HasEditor: the back reference to the editor that its screens, panes, pop-ups and
 * type-ins hold, as the roles they take of it (EditorRoles.h). Neither the roles nor what fills
 * them are owned; they outlive every component that holds them.
 */
#pragma once

#include <string>

#include "editor-services/EditorRoles.h"

namespace nxa::jucegui::data
{
struct Continuous;
struct Discrete;
} // namespace nxa::jucegui::data

namespace klvn::ui::app
{
class KLVNEditorDataCache;

struct HasEditor
{
    explicit HasEditor(const EditorRoles* e) : editor(e) {}
    /// A component built inside another editor component shares its editor.
    explicit HasEditor(const HasEditor& other) = default;
    HasEditor& operator=(const HasEditor&) = delete;
    virtual ~HasEditor() = default;

    /// The shared tooltip's title becomes the source's label and its one row the value's text,
    /// with the source's alternate text for it in parentheses at the row's right when it has one.
    /// These neither show nor move the tooltip, and need the look role.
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
    /// The editor's data cache; none without the data role.
    KLVNEditorDataCache* editorDataCache() const;

    const EditorRoles* editor;
};
} // namespace klvn::ui::app
