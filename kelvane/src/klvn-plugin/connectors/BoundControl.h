/*
 * Creating a widget together with the payload attachment it edits.
 *
 * `createBoundControl` makes the attachment for one float member of a payload, gives it the
 * updater (one `Msg` per change) and the begin-edit message of `Msg`'s kind, makes it the
 * widget's data source, installs the widget's gesture, hover, wheel and menu callbacks
 * (`setupFloatWidget`), and, when the payload is the one the editor's data cache holds, binds it
 * there so that other widgets on the same member follow without sending.
 *
 * Ownership: the caller keeps both halves; the widget holds a plain pointer to the attachment,
 * so the widget must go first (the storing form replaces them in that order). Threads: the
 * user-interface thread only.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "connectors/KLVNEditorDataCache.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::connectors
{
/// The updater and the begin-edit message of `Msg` for an attachment of `payload`.
template <typename Msg, typename Attachment, typename... Extra>
void configureUpdater(Attachment& att, const typename Attachment::payload_t& payload,
                      EditorConnection& editor, Extra... extra)
{
    att.onGuiValueChanged = makeUpdater<Msg>(att, payload, editor, extra...);
    configureBeginEdit<Msg>(att, editor, extra...);
}

/// The widget callbacks of a continuous value: the edit bracket with the value tooltip, the
/// tooltip on an idle hover and after a wheel edit, and the value menu on right click.
template <typename Widget, typename Attachment>
void setupFloatWidget(Widget& widget, Attachment& att, EditorConnection& editor)
{
    installEditHooks(widget, att, editor);
    widget.onIdleHover = [alive = editor.lifetime(), editorPtr = &editor, attPtr = &att,
                          near = detail::componentOf(widget)]()
    {
        if (alive.expired())
            return;
        detail::refreshTooltip(*editorPtr, *attPtr);
        editorPtr->showValueTooltip(near);
    };
    widget.onIdleHoverEnd = [alive = editor.lifetime(), editorPtr = &editor]()
    {
        if (!alive.expired())
            editorPtr->hideValueTooltip();
    };
    // A wheel edit shows the value as a resting pointer would, and lets it fade by itself.
    widget.onWheelEditOccurred = [widgetPtr = &widget]()
    {
        widgetPtr->fireIdleHoverFor(1000);
        if (widgetPtr->onIdleHover)
            widgetPtr->onIdleHover();
    };
    // Switches and jogs (discrete sources) have no value menu.
    if constexpr (std::is_base_of_v<nxa::jucegui::data::Continuous, Attachment>)
        widget.onPopupMenu =
            [alive = editor.lifetime(), editorPtr = &editor, attPtr = &att](const auto&)
        {
            if (alive.expired())
                return;
            editorPtr->hideValueTooltip();
            editorPtr->popupMenuForContinuous(*attPtr);
        };
}

/// The callbacks of a switch over a discrete source (a multi-switch on the routing path): a right
/// click opens the value menu only when the widget edits a continuous source, so on a switch it
/// opens nothing.
template <typename Widget, typename Attachment>
void setupIntWidget(Widget& widget, Attachment& att, EditorConnection& editor)
{
    if constexpr (std::is_base_of_v<nxa::jucegui::data::Continuous, Attachment>)
        setupFloatWidget(widget, att, editor);
    else
        widget.onPopupMenu = [](const auto&) {};
}

template <typename Payload, typename Widget> struct BoundControl
{
    std::unique_ptr<PayloadDataAttachment<Payload>> attachment;
    std::unique_ptr<Widget> widget;
};

/// A widget editing `member` of `payload`, sending `Msg` (with `extra` before the offset and
/// value) for each change. `cache` may be null; it binds only a member of its own payload.
template <typename Widget, typename Msg, typename Payload, typename... Extra>
BoundControl<Payload, Widget> createBoundControl(const ParamMetaData& md, const Payload& payload,
                                                 float& member, EditorConnection& editor,
                                                 app::KLVNEditorDataCache* cache, Extra... extra)
{
    BoundControl<Payload, Widget> made;
    made.attachment = std::make_unique<PayloadDataAttachment<Payload>>(md, member);
    configureUpdater<Msg>(*made.attachment, payload, editor, extra...);
    made.widget = std::make_unique<Widget>();
    made.widget->attachDataSource(made.attachment.get());
    setupFloatWidget(*made.widget, *made.attachment, editor);
    if (cache)
        app::addSubscription(*cache, payload, *made.attachment);
    return made;
}

/// The storing form: replaces `slot` (the old widget first, then its attachment) and adds the
/// new widget to `parent` as a visible child on top.
template <typename Widget, typename Msg, typename Payload, typename Parent, typename... Extra>
void createBoundControl(BoundControl<Payload, Widget>& slot, Parent& parent,
                        const ParamMetaData& md, const Payload& payload, float& member,
                        EditorConnection& editor, app::KLVNEditorDataCache* cache, Extra... extra)
{
    auto made = createBoundControl<Widget, Msg>(md, payload, member, editor, cache, extra...);
    slot.widget.reset();
    slot.attachment.reset();
    slot = std::move(made);
    parent.addAndMakeVisible(*slot.widget);
}
} // namespace klvn::ui::connectors
