#pragma once
// What the toolkit's platform-free code asks of the windowing library's side.

#include "vstgui/frame.h"

#include <memory>

namespace VSTGUI::detail
{

// The edit box shown over `edit` while it has the focus: a child of the frame's window when the
// frame is shown, else one that only holds its text.
std::unique_ptr<IPlatformTextEdit> createPlatformTextEdit(CTextEdit& edit);

// Text formatting of a value with a number of decimals, as a display shows it without a
// value-to-string function.
std::string formatValue(float value, int precision);

// Stores a drawn property of a view and asks for the view to be painted again.
template <typename T, typename V> void setAndRedraw(CView& view, T& member, const V& value)
{
    member = value;
    view.invalid();
}

} // namespace VSTGUI::detail
