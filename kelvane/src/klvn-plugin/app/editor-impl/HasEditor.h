/*
 * klvn::ui::app::HasEditor: the back reference to the editor that its screens, panes, pop-ups and
 * type-ins hold. The editor is not owned; it outlives every component it shows.
 */
#pragma once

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

    KLVNEditor* editor;
};
} // namespace klvn::ui::app
