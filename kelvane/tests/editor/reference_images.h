// Stored reference pictures for the editor's captures. A capture is written as a PNG artefact
// (out/screenshots/...) and compared with its reference within a per-channel tolerance on a
// small allowed fraction of the pixels. KLVN_UPDATE_REFERENCES=1 rewrites the references (make
// references); a missing reference is written and the comparison fails saying so, so a run never
// passes without one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace klvn::test
{
struct ImageTolerance
{
    /// Largest difference in any channel (alpha included) for a pixel to count as the same.
    int perChannel{8};
    /// Share of the pixels that may differ by more.
    double fraction{0.005};
};

inline bool updatingReferences()
{
    const char* v = std::getenv("KLVN_UPDATE_REFERENCES");
    return v && *v && std::string(v) != "0";
}

inline bool writePng(const juce::Image& image, const juce::File& file)
{
    (void)file.getParentDirectory().createDirectory();
    (void)file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

/// Writes `image` to `capture` and compares it with `reference` (see the file's comment).
inline ::testing::AssertionResult compareWithReference(const juce::Image& image,
                                                       const juce::File& reference,
                                                       const juce::File& capture,
                                                       ImageTolerance tolerance = {})
{
    if (!writePng(image, capture))
        return ::testing::AssertionFailure() << "could not write " << capture.getFullPathName();
    if (updatingReferences() || !reference.existsAsFile())
    {
        const bool missing = !reference.existsAsFile();
        if (!writePng(image, reference))
            return ::testing::AssertionFailure()
                   << "could not write " << reference.getFullPathName();
        if (missing)
            return ::testing::AssertionFailure()
                   << "no reference " << reference.getFullPathName()
                   << ": it was written from this capture; review it and commit it";
        return ::testing::AssertionSuccess();
    }
    const auto stored = juce::ImageFileFormat::loadFrom(reference);
    if (!stored.isValid())
        return ::testing::AssertionFailure()
               << "unreadable reference " << reference.getFullPathName();
    if (stored.getBounds() != image.getBounds())
        return ::testing::AssertionFailure()
               << capture.getFileName() << " is " << image.getBounds().toString()
               << ", its reference " << stored.getBounds().toString();
    long differing = 0;
    int worst = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt(x, y);
            const auto b = stored.getPixelAt(x, y);
            const int d = std::max(
                {std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                 std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            if (d <= tolerance.perChannel)
                continue;
            worst = std::max(worst, d);
            where = differing++ ? where.getUnion({x, y, 1, 1}) : juce::Rectangle<int>(x, y, 1, 1);
        }
    const double pixels = double(image.getWidth()) * image.getHeight();
    if (differing <= tolerance.fraction * pixels)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << capture.getFileName() << ": " << differing << " of " << long(pixels)
           << " pixels differ from " << reference.getFullPathName() << " by more than "
           << tolerance.perChannel << " (at most " << worst << ", within " << where.toString()
           << "); set KLVN_UPDATE_REFERENCES=1 to rewrite it if the change is wanted";
}

#ifdef KLVN_EDITOR_REFERENCE_DIR
/// Writes `image` to `captureFolder/<name>.png` and compares it with the editor's reference of
/// that name (kelvane/tests/editor/references/). Name references after what they show
/// ("overlay-about-wireframe-dark").
inline ::testing::AssertionResult matchesReference(const juce::Image& image,
                                                   const std::string& name,
                                                   const juce::File& captureFolder,
                                                   ImageTolerance tolerance = {})
{
    const auto file = juce::String(name) + ".png";
    return compareWithReference(image, juce::File(KLVN_EDITOR_REFERENCE_DIR).getChildFile(file),
                                captureFolder.getChildFile(file), tolerance);
}
#endif
} // namespace klvn::test
