/*
 * Walks a view tree depth first and collects layout faults as path and message pairs. For each
 * visible child, walk clips its rectangle to what the containers show, asks textsOf which runs of
 * text it draws, and hands each run to checkText, which measures it and passes on to checkContrast
 * where the picture can be read. Once the children are done, walk compares the siblings pairwise
 * for overlap. Geometry is kept in frame coordinates; toPixels scales it by the zoom just before
 * pixels are read. The overlays list is shared down the recursion and put back to its former
 * length on the way out.
 */
#include "LayoutWalker.h"

#include "editor/ControlsPanel.h"
#include "editor/Piano.h"
#include "editor/Widgets.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tamsel::test
{
using namespace VSTGUI;

namespace
{
// One run of text a view draws: the rectangle it is laid out in (frame coordinates) and how.
struct DrawnText
{
    std::string text;
    const CFontDesc* font{nullptr};
    CRect area;
    CHoriTxtAlign align{kCenterText};
    bool enabled{true};
};

double channelToLinear(std::uint8_t c)
{
    // This is the sRGB transfer curve: dark values are linear, the rest follow a power. Channel 10
    // gives 0.0392 and takes the linear branch, 11 gives 0.0431 and takes the power.
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(const std::uint8_t* p)
{
    return 0.2126 * channelToLinear(p[0]) + 0.7152 * channelToLinear(p[1]) +
           0.0722 * channelToLinear(p[2]);
}

double ratioOf(double a, double b)
{
    // The order of the arguments does not matter. Black against white gives 1.05 / 0.05 = 21, and
    // equal luminances give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::string hexOf(const std::uint8_t* p)
{
    // Eight bytes hold the hash sign, six digits and the terminating zero exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

std::string className(const CView& v)
{
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free as the deleter. If demangling
    // fails, the raw typeid name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(v).name(), nullptr, nullptr, &status), std::free);
    std::string s = status == 0 && name ? name.get() : typeid(v).name();
    for (const char* prefix : {"VSTGUI::", "tamsel::"})
        if (s.rfind(prefix, 0) == 0)
            s.erase(0, std::string(prefix).size());
    return s;
}

std::string fontName(const CFontDesc* font)
{
    return font->getName() + " " + std::to_string(int(std::lround(font->getSize())));
}

bool blank(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// A text as a report shows it: private-use characters (icon glyphs) by their code points.
std::string readable(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        // Lead byte 0xEE starts the three-byte UTF-8 sequences of U+E000 to U+EFFF. The bytes EE
        // 80 81 give 0xE000 | 0 | 1, shown as "U+E001". A sequence cut short at the end of the
        // string is copied byte by byte.
        if (c == 0xEE && i + 2 < text.size())
        {
            const unsigned code = (unsigned(c & 0x0F) << 12) | (unsigned(text[i + 1] & 0x3F) << 6) |
                                  unsigned(text[i + 2] & 0x3F);
            char name[12];
            std::snprintf(name, sizeof name, "U+%04X", code);
            out += name;
            i += 2;
        }
        else
            out += char(c);
    }
    return out;
}

// What a view draws as text, in the frame's coordinates.
std::vector<DrawnText> textsOf(const CView& v, const CRect& frameRect)
{
    std::vector<DrawnText> texts;
    const auto add = [&](std::string text, const CFontDesc* font, const CRect& area,
                         CHoriTxtAlign align, bool enabled = true)
    {
        // Blank runs are dropped here, so they are neither checked nor counted. A null font
        // becomes kNormalFont, which lets later code dereference the font without a test.
        if (!blank(text))
            texts.push_back({std::move(text), font ? font : kNormalFont, area, align, enabled});
    };
    // The specific classes are tried before the general CParamDisplay case, and each branch
    // returns, so a view's text is collected by one rule and not twice.
    if (const auto* piano = dynamic_cast<const SPiano*>(&v))
    {
        for (const auto& label : piano->octaveLabels())
            add(label.text, piano->getFont(), v.translateToGlobal(label.rect), kCenterText);
        return texts;
    }
    if (const auto* knob = dynamic_cast<const SStyledKnob*>(&v))
    {
        add(knob->valueText(), knob->getFont(), frameRect, kCenterText);
        return texts;
    }
    if (const auto* button = dynamic_cast<const CTextButton*>(&v))
    {
        // Only an STextButton can be inactive here; a plain CTextButton counts as enabled. The
        // flag later exempts the text from the contrast check, not from the size checks.
        const auto* styled = dynamic_cast<const STextButton*>(&v);
        add(button->getTitle(), button->getFont(), frameRect, button->getTextAlignment(),
            !(styled && styled->isInactive()));
        return texts;
    }
    const auto* display = dynamic_cast<const CParamDisplay*>(&v);
    if (!display || (display->getStyle() & kNoTextStyle))
        return texts;
    CRect inner = frameRect;
    inner.inset(display->getTextInset().x, display->getTextInset().y);
    if (const auto* multi = dynamic_cast<const CMultiLineTextLabel*>(&v))
    {
        const CFontDesc* font = multi->getFont() ? multi->getFont() : kNormalFont;
        const CCoord lineHeight = fontLineHeight(*font);
        // Lines are stacked from the inset top, each one line height tall: with a top of 10 and a
        // height of 16 they cover 10 to 26, then 26 to 42. Each area is exactly as tall as its
        // line, so a label with too many lines shows up as text cut off, not as missing height.
        CCoord top = inner.top;
        for (const auto& line : multi->layoutLines())
        {
            add(line, font, CRect(inner.left, top, inner.right, top + lineHeight),
                multi->getHoriAlign());
            top += lineHeight;
        }
        return texts;
    }
    if (const auto* edit = dynamic_cast<const CTextEdit*>(&v); edit && edit->isPlatformEditOpen())
        return texts; // the windowing library's edit box shows the text meanwhile
    add(display->getValueText(), display->getFont(), inner, display->getHoriAlign());
    return texts;
}

struct Walker
{
    // Both are references to walkLayout's arguments, so a Walker must not outlive that call.
    const ScreenPicture& picture;
    const WalkOptions& options;
    std::vector<LayoutViolation> found;
    int views{0}, texts{0};
    // The frame rectangles of the overlays shown over the views being walked.
    std::vector<CRect> overlays;

    std::string elementOf(const CView& v, std::uint32_t index) const
    {
        if (auto it = options.names.find(&v); it != options.names.end())
            return it->second;
        // The index counts all children of the container, hidden ones included, so showing or
        // hiding a sibling does not rename the others.
        std::string element = className(v) + "#" + std::to_string(index);
        const std::string text = readable(shownText(v));
        if (!blank(text))
            element += " \"" + (text.size() > 24 ? text.substr(0, 24) + "..." : text) + "\"";
        return element;
    }

    void report(const std::string& path, std::string problem)
    {
        found.push_back({path, std::move(problem)});
    }

    const std::uint8_t* pixel(int x, int y) const
    {
        // The caller must pass coordinates inside the picture and a picture whose rgba is set;
        // toPixels and the test in checkText see to that.
        return &(*picture.rgba)[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
    }

    // A rectangle of the frame as whole pixels of the picture.
    void toPixels(const CRect& r, int& left, int& top, int& right, int& bottom) const
    {
        // Edges round outwards so that partly covered pixels count, then clamp to the picture. At
        // zoom 2 a span from 10.3 to 15.2 becomes pixels 20 up to but not including 31.
        const double z = picture.zoom;
        left = std::clamp(int(std::floor(r.left * z)), 0, picture.width);
        top = std::clamp(int(std::floor(r.top * z)), 0, picture.height);
        right = std::clamp(int(std::ceil(r.right * z)), 0, picture.width);
        bottom = std::clamp(int(std::ceil(r.bottom * z)), 0, picture.height);
    }

    void checkText(const std::string& path, const DrawnText& t, const CRect& visible)
    {
        // Half a pixel of excess is tolerated in both directions, so rounding in the font
        // measurements does not raise findings.
        const CCoord width = textWidth(*t.font, t.text);
        const CCoord height = fontLineHeight(*t.font);
        const std::string quoted = "\"" + readable(t.text) + "\"";
        if (width > t.area.getWidth() + 0.5)
            report(path, quoted + " needs " + std::to_string(int(std::ceil(width))) + " px in " +
                             fontName(t.font) + ", its view gives " +
                             std::to_string(int(t.area.getWidth())));
        if (height > t.area.getHeight() + 0.5)
            report(path, quoted + " needs " + std::to_string(int(std::ceil(height))) +
                             " px of height in " + fontName(t.font) + ", its view gives " +
                             std::to_string(int(t.area.getHeight())));
        // Where the text's ink lies: its width placed as aligned, its line centred.
        const CCoord w = std::min(width, t.area.getWidth());
        // The ink box is limited to the view's own area. Text too large for its view is already
        // reported above, and without this limit the same excess would be reported again as cut
        // off by the containers.
        const CCoord h = std::min(height, t.area.getHeight());
        CCoord left = t.area.left + (t.area.getWidth() - w) / 2;
        if (t.align == kLeftText)
            left = t.area.left;
        else if (t.align == kRightText)
            left = t.area.right - w;
        const CRect box(left, t.area.top + (t.area.getHeight() - h) / 2, left + w,
                        t.area.top + (t.area.getHeight() + h) / 2);
        CRect shown = box;
        shown.bound(visible);
        if (shown.getWidth() + 0.5 < box.getWidth() || shown.getHeight() + 0.5 < box.getHeight())
            report(path, quoted + " is cut off by its containers (" +
                             std::to_string(int(shown.getWidth())) + " x " +
                             std::to_string(int(shown.getHeight())) + " of " +
                             std::to_string(int(box.getWidth())) + " x " +
                             std::to_string(int(box.getHeight())) + " shown)");
        // Touching an overlay at any point is enough to skip the contrast check, because the
        // pixels there may belong to the overlay and not to this text.
        const bool covered = std::any_of(overlays.begin(), overlays.end(),
                                         [&](const CRect& o)
                                         {
                                             CRect both = o;
                                             both.bound(shown);
                                             return !both.isEmpty();
                                         });
        // Without a picture the geometry checks still run. Disabled text is left out because it is
        // drawn faint by intent.
        if (t.enabled && picture.rgba && !covered)
            checkContrast(path, quoted, shown, visible);
    }

    // The ink of the text against the colour around it, both as the picture shows them.
    void checkContrast(const std::string& path, const std::string& quoted, const CRect& box,
                       const CRect& visible)
    {
        int l = 0, t = 0, r = 0, b = 0, vl = 0, vt = 0, vr = 0, vb = 0;
        toPixels(box, l, t, r, b);
        toPixels(visible, vl, vt, vr, vb);
        // Text that is clipped away entirely or lies outside the picture has no pixels to measure.
        if (r <= l || b <= t)
            return;
        // The background is sampled from a ring that leaves out the nearest pixels, where ink may
        // spill past the measured box. At zoom 1 it covers the third to sixth pixel outside the
        // box, and at zoom 2 both distances double.
        const int margin = int(std::ceil(2 * picture.zoom));
        const int reach = int(std::ceil(6 * picture.zoom));
        // Behind the text: the pixels around its box, inside what the view shows.
        std::vector<std::pair<double, const std::uint8_t*>> around;
        for (int y = std::max(vt, t - reach); y < std::min(vb, b + reach); ++y)
            for (int x = std::max(vl, l - reach); x < std::min(vr, r + reach); ++x)
                if (x < l - margin || x >= r + margin || y < t - margin || y >= b + margin)
                    around.emplace_back(luminance(pixel(x, y)), pixel(x, y));
        if (around.size() < 8)
        {
            // No room around it (a glyph filling its button): the box's most common colour.
            std::map<std::uint32_t, int> counts;
            const std::uint8_t* common = nullptr;
            int best = 0;
            for (int y = t; y < b; ++y)
                for (int x = l; x < r; ++x)
                {
                    const std::uint8_t* p = pixel(x, y);
                    const int n =
                        ++counts[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
                    // With a strict comparison, the colour that reaches the top count first stays
                    // chosen. The box is not empty here, so common is set after the first pixel.
                    if (n > best)
                        best = n, common = p;
                }
            around.assign(1, {luminance(common), common});
        }
        // The median luminance stands for the background. Unlike a mean, it is not pulled away
        // when a smaller part of the ring falls on a border or a neighbouring view.
        std::nth_element(around.begin(), around.begin() + std::ptrdiff_t(around.size() / 2),
                         around.end(), [](auto& a, auto& c) { return a.first < c.first; });
        const auto background = around[around.size() / 2];
        // The pixel that differs most from the background counts as the ink, since the edges of
        // glyphs are blended and would understate it. If no pixel differs, the ratio stays 1 and
        // the ink is reported as the background colour.
        double inkContrast = 1;
        const std::uint8_t* ink = background.second;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
            {
                const double c = ratioOf(luminance(pixel(x, y)), background.first);
                if (c > inkContrast)
                    inkContrast = c, ink = pixel(x, y);
            }
        if (inkContrast < options.minimumContrast)
        {
            char ratio[16];
            std::snprintf(ratio, sizeof ratio, "%.2f", inkContrast);
            report(path, quoted + " has contrast " + ratio + ":1 (ink " + hexOf(ink) + " on " +
                             hexOf(background.second) + ")");
        }
    }

    void walk(const CViewContainer& container, const std::string& path, const CRect& clip)
    {
        struct Shown
        {
            const CView* view;
            CRect visible;
            std::string element;
        };
        std::vector<Shown> shown;
        // The overlays among the children cover their earlier siblings.
        const std::size_t outer = overlays.size();
        // Overlays are gathered before any child is walked, so a child early in the order already
        // knows what is drawn over it later.
        for (std::uint32_t i = 0; i < container.getNbViews(); ++i)
        {
            const CView* v = container.getView(i);
            if (v && v->isVisible() && options.isOverlay && options.isOverlay(*v))
                overlays.push_back(v->translateToGlobal(v->getViewSize()));
        }
        for (std::uint32_t i = 0; i < container.getNbViews(); ++i)
        {
            const CView* v = container.getView(i);
            if (!v || !v->isVisible())
                continue;
            const CRect rect = v->translateToGlobal(v->getViewSize());
            CRect visible = rect;
            visible.bound(clip);
            // A child wholly outside its containers' visible part is passed over with its subtree
            // and does not count as a view looked at.
            if (visible.isEmpty())
                continue;
            // The overlay's entry goes when its turn comes, which also frees the siblings after
            // it, as they are drawn above it. The search starts at outer so that an equal
            // rectangle from an enclosing level is kept.
            if (options.isOverlay && options.isOverlay(*v))
                if (auto own =
                        std::find(overlays.begin() + std::ptrdiff_t(outer), overlays.end(), rect);
                    own != overlays.end())
                    overlays.erase(own); // an overlay does not cover itself
            const std::string element = elementOf(*v, i);
            const std::string own = path + "/" + element;
            ++views;
            for (const DrawnText& text : textsOf(*v, rect))
            {
                ++texts;
                checkText(own, text, visible);
            }
            if (const auto* child = dynamic_cast<const CViewContainer*>(v))
                walk(*child, own, visible);
            shown.push_back({v, visible, element});
        }
        // Drops this level's remaining entries, so the caller gets the list back as it was before
        // the call.
        overlays.resize(outer);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
            {
                // The visible parts are compared, not the full rectangles, so views that meet only
                // where a container hides them are not reported. Siblings that share an edge, such
                // as one ending at x = 200 and one starting there, overlap by 0 and pass.
                CRect both = shown[i].visible;
                both.bound(shown[j].visible);
                if (both.getWidth() < 0.5 || both.getHeight() < 0.5)
                    continue;
                const bool allowed =
                    std::any_of(options.allowedOverlaps.begin(), options.allowedOverlaps.end(),
                                [&](const AllowedOverlap& a) {
                                    // Both orders are tried, so a rule need not know which of the
                                    // two views comes first among the children.
                                    return a.matches(*shown[i].view, *shown[j].view) ||
                                           a.matches(*shown[j].view, *shown[i].view);
                                });
                if (!allowed)
                    report(path, shown[i].element + " and " + shown[j].element + " overlap by " +
                                     std::to_string(int(std::ceil(both.getWidth()))) + " x " +
                                     std::to_string(int(std::ceil(both.getHeight()))));
            }
    }
};
} // namespace

double contrastRatio(const CColor& a, const CColor& b)
{
    const std::uint8_t pa[3]{a.red, a.green, a.blue}, pb[3]{b.red, b.green, b.blue};
    return ratioOf(luminance(pa), luminance(pb));
}

std::string shownText(const CView& view)
{
    // The most specific source of text is asked first; a view of none of these classes yields an
    // empty string.
    if (const auto* button = dynamic_cast<const CTextButton*>(&view))
        return button->getTitle();
    if (const auto* label = dynamic_cast<const CTextLabel*>(&view))
        return label->getText();
    if (const auto* display = dynamic_cast<const CParamDisplay*>(&view))
        return display->getValueText();
    return {};
}

LayoutReport walkLayout(const CViewContainer& root, const ScreenPicture& picture,
                        const WalkOptions& options)
{
    Walker walker{picture, options, {}};
    // The root's own rectangle is the first clip. The root itself is neither checked nor counted;
    // the work starts with its children.
    const CRect rect = root.translateToGlobal(root.getViewSize());
    const auto name = options.names.find(&root);
    walker.walk(root, name != options.names.end() ? name->second : className(root), rect);
    // Sorting by path and then by problem makes the order of the report independent of the order
    // in which the checks ran.
    std::sort(walker.found.begin(), walker.found.end());
    return {std::move(walker.found), walker.views, walker.texts};
}
} // namespace tamsel::test
