/*
 * The editor's embedded resources, read by path: the screens' images and texts built into the
 * plug-in ("images/about-icons.svg", "opensource-credits.txt") and the widget library's fonts
 * ("fonts/Inter/Inter-Medium.otf", "fonts/AnonymousPro/AnonymousPro-Regular.ttf").
 *
 * Every loader gives its empty result for a missing path or bytes it cannot use, and never
 * throws.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klvn::ui::app
{
/// The bytes stored under the path; none when it is not built in.
std::optional<std::span<const unsigned char>> resourceBytes(std::string_view path);

/// A typeface made from a font file of the resources; null when there is none or it is not a
/// font.
juce::Typeface::Ptr loadTypefaceFromResources(const std::string& path);
/// A drawing made from an image file of the resources; null when there is none or it is not an
/// image.
std::unique_ptr<juce::Drawable> loadSvgFromResources(const std::string& path);
/// A text file of the resources; empty when there is none.
std::string loadTextFromResources(const std::string& path);

/// The log's and tuning screen's monospaced font at the given height, its typeface loaded anew
/// from the resources on each call.
juce::Font loadMonospaceFont(float height);
} // namespace klvn::ui::app
