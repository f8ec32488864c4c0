/*
 * Shows the about screen as a dark veil with facts about the running plug-in, links to the
 * libraries used and a row of icons that open web pages. resetInfo gathers the facts as rows,
 * which paint draws, infoText turns into clipboard text and resized counts to place the copy
 * button. Since the number of rows can change, resized has to run after resetInfo, as
 * visibilityChanged does. Mouse moves track the icon under the pointer for its highlight and its
 * delayed tooltip; a release on an icon opens its page, and one elsewhere on the screen hides it.
 */
#include "other-screens/AboutScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "editor-responses/EditorModel.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-services/ReadableColour.h"
#include "editor-shared/FileNames.h"
#include "editor-services/ResourceLoaders.h"
#include "infrastructure/PlatformPaths.h"
#include "nxa/jucegui/components/ProcessorBrand.h"
#include "nxa/jucegui/components/TooltipHost.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app::other_screens
{
namespace
{
/// A theme colour for text on the screen's black veil. The light themes' text colours are dark
/// and vanish on it; a colour that would read below 3:1 there gives way to the default theme's
/// colour of the same id, which is made for dark grounds.
juce::Colour onVeil(const EditorRoles& editor, std::uint32_t id)
{
    // The veil over the brightest ground it can lie on.
    const auto veil = juce::Colours::white.overlaidWith(juce::Colours::black.withAlpha(0.9f));
    const auto c = editor.look->themeColor(id);
    // A theme colour may be translucent, so the contrast is measured on the colour as it lands on
    // the veil, not on the raw value. The veil over white is about 10 percent grey.
    if (shared::contrastRatio(veil.overlaidWith(c), veil) >= 3.0)
        return c;
    // Built the first time a colour fails the test and kept for later calls, since paint can come
    // here several times per frame.
    static const auto fallback =
        theme::createColorMap(theme::ColorMap::wireframe, &loadLayoutAsset);
    return nxa::jucegui::style::toJuceColour(fallback->get(id, 1.f));
}

using nxa::jucegui::style::toJuceFont;
using theme::ColorMap;
using theme::ThemeApplier;
namespace fs = std::filesystem;

// The outside pages of the eight icons, and what their tooltips say.
constexpr std::array<const char*, 8> iconTooltips{
    "The source code of Kelvane (web page)",
    "Chat with the Grellis Synth Team community (web page)",
    "The GNU General Public License, version 3 (web page)",
    "The CLAP plug-in standard (web page)",
    "Apple's Audio Unit documentation (web page)",
    "Steinberg's VST technology (web page)",
    "Steinberg's VST technology (web page)",
    "The JUCE framework (web page)"};
// Entry i belongs with entry i of iconTooltips, buttonRects and buttonRectActions, so a change of
// order has to be made in the tooltips and the icon image as well. Two neighbouring icons share
// one page.
constexpr std::array<const char*, 8> iconPages{
    "https://grellis-synth-team.org",
    "https://grellis-synth-team.org/community",
    "https://www.gnu.org/licenses/gpl-3.0.en.html",
    "https://cleveraudio.org",
    "https://developer.apple.com/documentation/audiounit",
    "https://www.steinberg.net/technology/",
    "https://www.steinberg.net/technology/",
    "https://juce.com"};

// Decodes the bytes as UTF-8, so names and paths with letters outside ASCII are shown correctly.
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

void openPage(const EditorRoles* editor, const std::string& url)
{
    // When openUrlSeam is set it takes the address in place of the system browser. Without an
    // editor the browser is used.
    if (editor && editor->dialogs->openUrlSeam)
        editor->dialogs->openUrlSeam(url);
    else
        juce::URL(text(url)).launchInDefaultBrowser();
}
} // namespace

// Walks up from the module's folder to the nearest bundle folder. For
// /P/Kelvane.vst3/Contents/MacOS/Kelvane it tries MacOS, then Contents, and returns
// /P/Kelvane.vst3. The comparison is case-sensitive. If no folder matches before the root, the
// module's own path is returned, which also suits a plug-in that is a single file.
fs::path installPathFor(const fs::path& module)
{
    static constexpr std::array<const char*, 7> bundles{
        ".vst", ".app", ".clap", ".vst3", ".appex", ".component", ".aaxplugin"};
    for (auto p = module.parent_path(); p.has_parent_path() && p.parent_path() != p;
         p = p.parent_path())
    {
        const auto extension = shared::utf8Text(p.extension());
        if (std::find(bundles.begin(), bundles.end(), extension) != bundles.end())
            return p;
    }
    return module;
}

// Reads the credits as alternating lines of address and label. Blank lines are removed before
// pairing, so they may stand anywhere, but a missing line shifts all pairs after it. The lines u1,
// A, blank, u2 give the single pair (u1, A), as the unpaired u2 is dropped.
std::vector<std::pair<std::string, std::string>> parseCredits(const std::string& creditText)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= creditText.size())
    {
        auto end = creditText.find('\n', start);
        // The last line needs no newline: end becomes the size, so start moves one past it and the
        // loop stops.
        if (end == std::string::npos)
            end = creditText.size();
        auto line = creditText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
        pairs.emplace_back(lines[i], lines[i + 1]);
    return pairs;
}

AboutLink::AboutLink(const EditorRoles* e, std::string u, std::string l)
    : HasEditor(e), url(std::move(u)), label(std::move(l)),
      font(toJuceFont(ThemeApplier::interLightFor(11)))
{
}

void AboutLink::mouseEnter(const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void AboutLink::mouseExit(const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void AboutLink::mouseDown(const juce::MouseEvent&)
{
    // A handler replaces the opening of the page. The copy link depends on this, as its url is
    // empty.
    if (onClick)
        onClick();
    else
        openPage(editor, url);
}

void AboutLink::paint(juce::Graphics& g)
{
    if (!editor)
        return;
    // Entry 0 of colours is the hovered colour, entry 1 the one at rest.
    g.setColour(onVeil(*editor, colours[isHovered ? 0 : 1]));
    g.setFont(font);
    g.drawText(text(label), getLocalBounds(), juce::Justification::centredLeft, true);
}

AboutScreen::AboutScreen(const EditorRoles* e, ModulePathLookup modulePath)
    : HasEditor(e),
      modulePathLookup(modulePath ? std::move(modulePath)
                                  : ModulePathLookup(&infrastructure::pluginModulePath))
{
    // Each action holds its own copy of the address but only the bare editor pointer, so the
    // editor must outlive the screen's clicks.
    for (std::size_t i = 0; i < iconPages.size(); ++i)
        buttonRectActions[i] = [e, url = std::string(iconPages[i])] { openPage(e, url); };
    appIcon = loadSvgFromResources("images/KLAppIcon.svg");
    aboutIcons = loadSvgFromResources("images/about-icons.svg");
    titleFont = toJuceFont(ThemeApplier::interMediumFor(70));
    subtitleFont = toJuceFont(ThemeApplier::interMediumFor(20));
    infoFont = toJuceFont(ThemeApplier::interMediumFor(18));
    copyButton = std::make_unique<AboutLink>(e, "", "Copy Version Info");
    // The safe pointer turns null when the screen is deleted, so a late call does nothing.
    copyButton->onClick = [safe = juce::Component::SafePointer<AboutScreen>(this)]
    {
        if (safe)
            safe->copyInfo();
    };
    copyButton->colours = {ColorMap::generic_content_high, ColorMap::accent_2a};
    copyButton->font = infoFont;
    addAndMakeVisible(*copyButton);
    resetInfo();
    onIdleHover = [this]
    {
        // hoveredIcon is -1 when no icon is under the pointer, so it is tested before it becomes
        // an index.
        if (auto* host = nxa::jucegui::components::TooltipHost::of(*this); host && hoveredIcon >= 0)
            host->showExplanationBelow(*this, buttonRects[static_cast<std::size_t>(hoveredIcon)],
                                       iconTooltip(static_cast<std::size_t>(hoveredIcon)));
    };
    onIdleHoverEnd = [this]
    {
        if (auto* host = nxa::jucegui::components::TooltipHost::of(*this))
            host->hideExplanation();
    };
}

std::string AboutScreen::iconTooltip(std::size_t i)
{
    return i < iconTooltips.size() ? iconTooltips[i] : "";
}

// Rebuilds the rows from scratch, so it can be called again each time the screen is shown. There
// are five rows, or six when the host is known. Without an editor the environment row shows the
// defaults of RunningEnvironment.
void AboutScreen::resetInfo()
{
    info.clear();
    info.push_back({"Version", fmt::format("{} / {}.{} (JUCE {}.{}.{})", KLVN_RELEASE_LABEL,
                                           KLVN_VERSION_TEXT, KLVN_COMMIT_HASH, JUCE_MAJOR_VERSION,
                                           JUCE_MINOR_VERSION, JUCE_BUILDNUMBER)});
    info.push_back({"System", juce::SystemStats::getOperatingSystemName().toStdString() + " on " +
                                  nxa::jucegui::components::processorBrandString()});
    info.push_back({"Build", std::string(KLVN_BUILD_DATE) + " " + KLVN_BUILD_TIME + " with " +
                                 KLVN_COMPILER_TEXT});
    RunningEnvironment env;
    if (editor)
        env = editor->data->model.copies.environment;
    // Truncated, as a rate of 44100.9 is still "44100 Hz"; a rate beyond an int shows as 0.
    const double rate = std::isfinite(env.sampleRate) && std::fabs(env.sampleRate) < 2.0e9
                            ? std::trunc(env.sampleRate)
                            : 0.0;
    info.push_back({"Env", fmt::format("{} at {} Hz", env.runningEnvironment,
                                       static_cast<std::int64_t>(rate))});
    if (!env.runningHost.empty())
        info.push_back({"Host", env.runningHost});
    std::string path = "unknown";
    // Finding the module or converting its path may throw; the row then reads "unknown" and the
    // rest of the screen still works.
    try
    {
        if (modulePathLookup)
            path = shared::utf8Text(installPathFor(modulePathLookup()));
    }
    catch (const std::exception&)
    {
        path = "unknown";
    }
    info.push_back({"Path", path});

    // The credits do not change while running, so their links are made once. Without this test
    // each showing would append another set to creditLinks.
    if (creditsText.empty())
    {
        creditsText = loadTextFromResources("opensource-credits.txt");
        credits = parseCredits(creditsText);
        for (const auto& [url, label] : credits)
        {
            auto link = std::make_unique<AboutLink>(editor, url, label);
            addAndMakeVisible(*link);
            creditLinks.push_back(std::move(link));
        }
    }
}

std::string AboutScreen::infoText() const
{
    std::string t = "Kelvane\n";
    for (const auto& line : info)
        t += line.label + ":\t" + line.value + "\n";
    return t;
}

void AboutScreen::copyInfo()
{
    juce::SystemClipboard::copyTextToClipboard(text(infoText()));
}

void AboutScreen::visibilityChanged()
{
    // Hiding needs no work. On showing, the facts are read afresh, as the sample rate or host may
    // have been unknown when the screen was built.
    if (!isVisible())
        return;
    resetInfo();
    resized();
}

void AboutScreen::paint(juce::Graphics& g)
{
    if (!editor)
        return;
    const auto b = getLocalBounds();
    const auto x = b.getX();
    const auto y = b.getY();
    const auto w = b.getWidth();
    const auto h = b.getHeight();
    g.fillAll(juce::Colours::black.withAlpha(0.9f));
    const auto cx = x + w / 2;
    const auto cy = y + h / 2 - 50;
    if (appIcon)
    {
        juce::Graphics::ScopedSaveState save(g);
        // The scale comes before the move, so the offsets are in screen pixels and are not
        // multiplied by 4.
        g.addTransform(juce::AffineTransform::scale(4.f).translated(static_cast<float>(cx - 156),
                                                                    static_cast<float>(cy - 160)));
        appIcon->drawAt(g, 0, 0, 1.f);
    }
    g.setColour(onVeil(*editor, ColorMap::generic_content_highest));
    g.setFont(titleFont);
    g.drawText("Kelvane", 0, cy + 120, w, 50, juce::Justification::centred, true);
    g.setColour(onVeil(*editor, ColorMap::generic_content_high));
    g.setFont(subtitleFont);
    g.drawText("A personal creative sampler", 0, cy + 175, w, 20, juce::Justification::centred,
               true);
    g.drawText("From the Grellis Synth Team", 0, cy + 198, w, 20, juce::Justification::centred,
               true);

    g.setFont(infoFont);
    const auto n = static_cast<int>(info.size());
    for (int k = 0; k < n; ++k)
    {
        // Rows are 23 pixels apart and the block ends 5 above the bottom edge. With h = 700 and
        // six rows the first lies at y = 557 and the last at 672.
        const auto yk = h - 23 * n - 5 + 23 * k;
        const auto& line = info[static_cast<std::size_t>(k)];
        g.setColour(onVeil(*editor, ColorMap::accent_1b));
        g.drawText(text(line.label), x + 5, yk, 95, 20, juce::Justification::centredLeft, true);
        g.setColour(onVeil(*editor, ColorMap::generic_content_medium));
        g.drawText(text(line.value), x + 102, yk, std::max(w - 102, 0), 20,
                   juce::Justification::centredLeft, true);
    }
    g.setColour(onVeil(*editor, ColorMap::generic_content_medium));
    g.drawText("Kelvane uses the following open source libraries:", 10, 5, w, 25,
               juce::Justification::centredLeft, true);

    // The icons are drawn last, so a missing image costs only them and not the text above.
    if (!aboutIcons)
        return;
    for (std::size_t i = 0; i < buttonRects.size(); ++i)
    {
        const auto r = buttonRects[i];
        const bool lit = r.toFloat().contains(mousePosition);
        // The image is a grid of 36-pixel cells with the lit icons in the second row. Column 4 is
        // skipped, so icons 0 to 3 use columns 0 to 3 and icons 4 to 7 use columns 5 to 8.
        const auto column = static_cast<float>(i < 4 ? i : i + 1);
        juce::Graphics::ScopedSaveState save(g);
        // The whole image is drawn for each icon, and the clip leaves only the wanted cell
        // visible. For icon 5, lit, the image shifts by (-216, -36), grows by 50/36 and moves to
        // the corner of its rectangle.
        g.reduceClipRegion(r);
        const auto t = juce::AffineTransform::translation(-36.f * column, lit ? -36.f : 0.f)
                           .scaled(50.f / 36.f)
                           .translated(static_cast<float>(r.getX()), static_cast<float>(r.getY()));
        aboutIcons->draw(g, 1.f, t);
    }
}

void AboutScreen::resized()
{
    const auto b = getLocalBounds();
    const auto x = b.getX();
    const auto y = b.getY();
    const auto w = b.getWidth();
    const auto h = b.getHeight();
    const auto n = static_cast<double>(info.size());
    // One and a half rows above the facts: with h = 700 and six rows the button's top is 522 and
    // its bottom 545, which leaves 12 pixels before the first row at 557.
    copyButton->setBounds(x + 5, static_cast<int>(h - 23.0 * (n + 1.5) - 5.0), 400, 23);
    for (std::size_t k = 0; k < creditLinks.size(); ++k)
        creditLinks[k]->setBounds(x + 10, y + 30 + 15 * static_cast<int>(k),
                                  std::max(static_cast<int>(w * 0.4), 0), 15);
    for (std::size_t i = 0; i < buttonRects.size(); ++i)
        buttonRects[i] = {x + w - 435 + 55 * static_cast<int>(i), y + 5, 50, 50};
}

void AboutScreen::mouseMove(const juce::MouseEvent& e)
{
    mousePosition = e.position;
    int over = -1;
    for (std::size_t i = 0; i < buttonRects.size(); ++i)
        if (buttonRects[i].toFloat().contains(e.position))
            over = static_cast<int>(i);
    // Moves within one icon leave the idle timer alone here; only entering another icon restarts
    // it.
    if (over != hoveredIcon)
    {
        // The tooltip of the icon left goes; the one of an icon entered waits for the rest.
        if (idleHoverActive && onIdleHoverEnd)
            onIdleHoverEnd();
        idleHoverActive = false;
        hoveredIcon = over;
        if (over >= 0)
        {
            registerForIdle();
            resetIdleTimer();
        }
        else
            unregisterForIdle();
    }
    // Needed on each move, because paint picks the lit icon from mousePosition.
    repaint();
}

void AboutScreen::mouseExit(const juce::MouseEvent&)
{
    // Cleared first, so an idle callback that still arrives finds no icon to explain.
    hoveredIcon = -1;
    unregisterForIdle();
    if (idleHoverActive && onIdleHoverEnd)
        onIdleHoverEnd();
    idleHoverActive = false;
}

void AboutScreen::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    for (std::size_t i = 0; i < buttonRects.size(); ++i)
        if (buttonRects[i].contains(p))
        {
            if (buttonRectActions[i])
                buttonRectActions[i]();
            // Returning here keeps the screen open after an icon's page is opened. The links are
            // child components with their own mouse events, so clicking one does not reach the
            // line that hides the screen.
            return;
        }
    setVisible(false);
}
} // namespace klvn::ui::app::other_screens
