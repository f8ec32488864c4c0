/*
 * Translates the engine's modulation matrix into what the routing pane shows, and the user's edits
 * into engine messages. JSON from the engine becomes rows and metadata first; the row views,
 * menus, tooltips and type-in texts are then worked out from those two. Menu items do not edit the
 * row they were built from: they carry either a change to be applied to a row later or a row
 * command. Edited rows go back as a whole through sendRowUpdate, and changes of order through
 * sendReorder. The clipboard belongs to the caller and is passed in by reference.
 */
#include "sidebar-logic/ModPaneLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <tao/json/value.hpp>

#include "json_records/ParamMetaDataJson.h"
#include "modulation/ModulationCurves.h"
#include "modulation/RoutingPolarity.h"

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Json = tao::json::value;

// The keys must match those idFromJson reads, since a row written by routingRowToJson is read back
// through it.
Json idToJson(const EndpointId& id)
{
    return Json{{"g", id.gid}, {"t", id.tid}, {"i", id.index}};
}

// The JSON value keeps doubles, unsigned and signed integers as separate kinds, and each getter
// accepts just its own. The kind is therefore tested first, so that 1 and 1.0 both fill a float or
// an integer member.
template <typename T> T numberAt(const Json& v)
{
    if (v.is_double())
        return static_cast<T>(v.get_double());
    if (v.is_unsigned())
        return static_cast<T>(v.get_unsigned());
    return static_cast<T>(v.get_signed());
}

// A missing or null key leaves the target untouched, so the default of a freshly built record
// survives. readBool follows the same rule.
template <typename T> void readNumber(const Json& o, const char* key, T& into)
{
    if (const auto* p = o.find(key); p && !p->is_null())
        into = numberAt<T>(*p);
}
void readBool(const Json& o, const char* key, bool& into)
{
    if (const auto* p = o.find(key); p && !p->is_null())
        into = p->get_boolean();
}

EndpointId idFromJson(const Json& v)
{
    (void)v.get_object();
    EndpointId id;
    readNumber(v, "g", id.gid);
    readNumber(v, "t", id.tid);
    readNumber(v, "i", id.index);
    return id;
}

// A missing key and an explicit null both mean "not set". That is how routingRowToJson writes an
// unset endpoint.
std::optional<EndpointId> optionalId(const Json& o, const char* key)
{
    const auto* p = o.find(key);
    if (!p || p->is_null())
        return std::nullopt;
    return idFromJson(*p);
}

RoutingExtra extraFromJson(const Json& v)
{
    (void)v.get_object();
    RoutingExtra e;
    readBool(v, "selC", e.selConsistent);
    if (const auto* md = v.find("targetMetadata"))
        json::paramMetaDataFromJson(*md, e.targetMetadata);
    readNumber(v, "targetBaseValue", e.targetBaseValue);
    // The base value enters the displayed texts of the depth tooltip and the type-in, so a value
    // that is not finite is replaced before it gets there.
    if (!std::isfinite(e.targetBaseValue))
        e.targetBaseValue = 0.f;
    if (const auto* fs = v.find("targetFS"))
    {
        (void)fs->get_object();
        readBool(*fs, "hp", e.targetFeatures.extraPrecision);
        readBool(*fs, "ex", e.targetFeatures.extended);
        readBool(*fs, "ab", e.targetFeatures.absolute);
        readBool(*fs, "ts", e.targetFeatures.temposynced);
        readBool(*fs, "nu", e.targetFeatures.editing);
        readBool(*fs, "mc", e.targetFeatures.clampModulation);
    }
    return e;
}

// Returns null when the id is unknown, and the last match when an id occurs twice, as the loops in
// rowView do, so the summary and the row agree. The pointer refers into the metadata and is valid
// while its list is unchanged.
const MatrixSourceEntry* findSource(const MatrixMetadata& md, const EndpointId& id)
{
    const MatrixSourceEntry* found = nullptr;
    for (const auto& s : md.sources)
        if (s.id == id)
            found = &s;
    return found;
}
const MatrixTargetEntry* findTarget(const MatrixMetadata& md, const EndpointId& id)
{
    const MatrixTargetEntry* found = nullptr;
    for (const auto& t : md.targets)
        if (t.id == id)
            found = &t;
    return found;
}
const MatrixCurveEntry* findCurve(const MatrixMetadata& md, std::uint32_t id)
{
    const MatrixCurveEntry* found = nullptr;
    for (const auto& c : md.curves)
        if (c.id == id)
            found = &c;
    return found;
}

// A row label of a source: macros renamed by the user show their number first.
std::string rowSourceLabel(const MatrixSourceEntry& s)
{
    // For index 2 named "Wobble" this gives "M3: Wobble"; a macro still called "Macro 3" keeps
    // that name. The index counts from 0 and the shown number from 1.
    if (isMacroSource(s.id) && s.name != defaultMacroName(s.id.index))
        return fmt::format("M{}: {}", s.id.index + 1, s.name);
    return s.name;
}

// A menu label of a source: renamed macros show the default name with the user's in brackets.
std::string menuSourceLabel(const MatrixSourceEntry& s)
{
    // The same macro reads "Macro 3 (Wobble)" here.
    if (isMacroSource(s.id) && s.name != defaultMacroName(s.id.index))
        return fmt::format("{} ({})", defaultMacroName(s.id.index), s.name);
    return s.name;
}

using Item = MenuItem<RowMenuChoice>;
// Builds an entry that carries a row change and no command. The command entries of rowContextMenu
// are the reverse, so each menu choice made here holds exactly one of the two.
Item item(std::string text, bool ticked, RowChange change, bool enabled = true)
{
    return Item::item(std::move(text), {std::move(change), std::nullopt}, ticked, enabled);
}
// Section headers count as real items; a menu of separators alone, or an empty one, does not.
bool hasRealItem(const Menu& m)
{
    return std::any_of(m.begin(), m.end(),
                       [](const Item& e) { return e.kind != MenuItemKind::Separator; });
}

// Empty pieces are dropped, so "A//B/" gives "A" and "B". The loop admits start == size because a
// path ending in a slash leads there; substr accepts that position and yields an empty piece.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const auto end = path.find('/', start);
        const auto piece =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            out.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

const char* timesSign = "\xC3\x97";     // U+00D7
const char* arrowSign = "\xE2\x86\x92"; // U+2192
} // namespace

// The extra payload is not written, although routingRowFromJson reads one: it describes the target
// for display and travels from the engine to the pane. Unset endpoints and curves are written as
// null, not left out.
Json routingRowToJson(const RoutingRow& row)
{
    const auto nullOr = [](const std::optional<EndpointId>& id) -> Json
    { return id ? idToJson(*id) : Json(tao::json::null); };
    Json v = tao::json::empty_object;
    v["active"] = row.active;
    v["source"] = nullOr(row.source);
    v["sourceVia"] = nullOr(row.sourceVia);
    v["target"] = nullOr(row.target);
    v["curve"] = row.curve ? Json(*row.curve) : Json(tao::json::null);
    v["depth"] = static_cast<double>(row.depth);
    v["srcLMS"] = static_cast<std::int64_t>(row.srcLMS);
    v["srVLMS"] = static_cast<std::int64_t>(row.srVLMS);
    v["appm"] = static_cast<std::int64_t>(row.appm);
    v["srcLE"] = row.srcLE;
    v["srVLE"] = row.srVLE;
    return v;
}

RoutingRow routingRowFromJson(const Json& v)
{
    (void)v.get_object();
    RoutingRow r;
    readBool(v, "active", r.active);
    r.source = optionalId(v, "source");
    r.sourceVia = optionalId(v, "sourceVia");
    r.target = optionalId(v, "target");
    if (const auto* c = v.find("curve"); c && !c->is_null())
        r.curve = numberAt<std::uint32_t>(*c);
    readNumber(v, "depth", r.depth);
    // This test has to come before the clamp: comparisons with NaN are false, so clamp would pass
    // a NaN straight through.
    if (!std::isfinite(r.depth))
        r.depth = 0.f;
    r.depth = std::clamp(r.depth, -1.f, 1.f);
    readNumber(v, "srcLMS", r.srcLMS);
    readNumber(v, "srVLMS", r.srVLMS);
    readNumber(v, "appm", r.appm);
    readBool(v, "srcLE", r.srcLE);
    readBool(v, "srVLE", r.srVLE);
    if (const auto* e = v.find("extraPayload"); e && !e->is_null())
        r.extraPayload = extraFromJson(*e);
    return r;
}

// The table has a fixed size. Surplus routes are ignored, and rows without a route keep their
// default contents.
RoutingRows routingTableFromJson(const Json& v)
{
    RoutingRows rows{};
    const auto& routes = v.at("routes").get_array();
    for (std::size_t i = 0; i < routes.size() && i < rows.size(); ++i)
        rows[i] = routingRowFromJson(routes[i]);
    return rows;
}

// Entries arrive as arrays read by position, so the indices below are the message format. A source
// is [id, [text, text]], a target is [id, [group, name, short group, short name], flags, enabled,
// separator before]. The bounds-checked at() rejects an entry that is too short instead of reading
// past its end.
MatrixMetadata matrixMetadataFromPane(const MatrixPaneState& pane)
{
    MatrixMetadata md;
    md.active = pane.active;
    for (const auto& s : pane.sources)
    {
        const auto& a = s.get_array();
        const auto& texts = a.at(1).get_array();
        md.sources.push_back(
            {idFromJson(a.at(0)), texts.at(0).get_string(), texts.at(1).get_string()});
    }
    for (const auto& t : pane.targets)
    {
        const auto& a = t.get_array();
        const auto& texts = a.at(1).get_array();
        MatrixTargetEntry e;
        e.id = idFromJson(a.at(0));
        e.group = texts.at(0).get_string();
        e.name = texts.at(1).get_string();
        e.shortGroup = texts.at(2).get_string();
        e.shortName = texts.at(3).get_string();
        // Two bits are used in this code: bit 0 permits multiplicative application, and bit 1
        // together with bit 0 makes it the mode set when the target is chosen.
        e.flags = numberAt<std::int32_t>(a.at(2));
        e.enabled = a.at(3).get_boolean();
        e.separatorBefore = a.at(4).get_boolean();
        md.targets.push_back(std::move(e));
    }
    for (const auto& c : pane.curves)
    {
        const auto& a = c.get_array();
        const auto& texts = a.at(1).get_array();
        md.curves.push_back(
            {numberAt<std::uint32_t>(a.at(0)), texts.at(0).get_string(), texts.at(1).get_string()});
    }
    for (const auto& p : pane.sourceCodes)
    {
        const auto& a = p.get_array();
        md.sourcePolarities.emplace_back(idFromJson(a.at(0)), numberAt<std::int32_t>(a.at(1)));
    }
    return md;
}

std::string defaultMacroName(std::uint32_t index)
{
    return fmt::format("Macro {}", index + 1);
}

bool isMacroSource(const EndpointId& id)
{
    return id.gid == fourCC("zmac") || id.gid == fourCC("gmac");
}

RowView rowView(const MatrixMetadata& md, const RoutingRow& row, int index,
                bool previousAllowsMultiplicative)
{
    RowView v;
    v.power = std::to_string(index + 1);
    // Start value for a row whose target is unset or unknown to the metadata; a target found below
    // overwrites it. The caller passes the previous answer, so the mode button does not change for
    // such a row.
    v.targetAllowsMultiplicative = previousAllowsMultiplicative;
    // A row without a payload counts as consistent. An inconsistent one returns early with just
    // its number and the label offering to make the zones equal, because its single fields do not
    // hold for all selected zones.
    v.consistent = row.extraPayload ? row.extraPayload->selConsistent : true;
    if (!v.consistent)
    {
        v.makeConsistentLabel = "Set selected zones to : " + rowSummary(md, row);
        return v;
    }
    for (const auto& s : md.sources)
    {
        if (row.source && *row.source == s.id)
            v.source = rowSourceLabel(s);
        if (row.sourceVia && *row.sourceVia == s.id)
            v.via = rowSourceLabel(s);
    }
    for (const auto& t : md.targets)
        if (row.target && *row.target == t.id)
        {
            v.target = t.shortGroup + ": " + t.shortName;
            v.targetDimmed = !t.enabled;
            // Bit 0 is the permission; the same test as the target choice makes.
            v.targetAllowsMultiplicative = (t.flags & 1) != 0;
        }
    for (const auto& c : md.curves)
        if (row.curve && *row.curve == c.id)
            v.curve = c.name;
    v.showModeButton = v.targetAllowsMultiplicative;
    // The condition reads as (showModeButton and appm == 1), so a stored mode of 1 shows the
    // additive glyph when the target does not permit multiplication.
    v.modeGlyph = v.showModeButton && row.appm == 1 ? "mul-mod" : "add-mod";
    return v;
}

// Builds one sentence, for example "LFO 1 x Velocity through Cubed to Cutoff (inactive)". A source
// or target that is unset or unknown reads "off", while such a via or curve is simply left out.
// Names are the plain ones, without the macro numbering of the row labels.
std::string rowSummary(const MatrixMetadata& md, const RoutingRow& row)
{
    std::string s = "off";
    if (row.source)
        if (const auto* e = findSource(md, *row.source))
            s = e->name;
    if (row.sourceVia)
        if (const auto* e = findSource(md, *row.sourceVia))
            s += " x " + e->name;
    if (row.curve)
        if (const auto* e = findCurve(md, *row.curve))
            s += " through " + e->name;
    std::string target = "off";
    if (row.target)
        if (const auto* e = findTarget(md, *row.target))
            target = e->name;
    s += " to " + target;
    if (!row.active)
        s += " (inactive)";
    return s;
}

std::int32_t rowPolarity(const MatrixMetadata& md, const RoutingRow& row,
                         bool targetAllowsMultiplicative)
{
    // Without a source the answer is 0, whatever the via and the curve are.
    if (!row.source)
        return 0;
    const auto kindOf = [&](const EndpointId& id)
    {
        for (const auto& [sid, kind] : md.sourcePolarities)
            if (sid == id)
                return kind;
        return std::int32_t{0};
    };
    // The optional keeps "no via" apart from a via of kind 0, which kindOf also returns for an id
    // missing from the list.
    std::optional<std::int32_t> via;
    if (row.sourceVia)
        via = kindOf(*row.sourceVia);
    std::optional<std::array<std::int32_t, 3>> curve;
    if (row.curve)
    {
        // The registry has to be filled before the lookup. A curve it has no polarity for is
        // passed on as no curve.
        modulation::ModulationCurves::initializeCurves();
        const auto& reg = modulation::ModulationCurves::registry();
        if (const auto it = reg.polarities.find(*row.curve); it != reg.polarities.end())
            curve = it->second;
    }
    // Mode 1 counts here just when the target permits it, the same condition rowView uses for the
    // glyph.
    return modulation::resolveRoutingPolarity(kindOf(*row.source), via, curve,
                                              row.appm == 1 && targetAllowsMultiplicative);
}

// Keeps a chain of open submenus that matches the path of the last entry. With A/B open, an entry
// under A/C shares the first component, so B is closed into A and C is opened. Entries of one path
// should arrive next to each other: coming back to a closed submenu opens a second one with the
// same name.
void PathSubmenuStack::addItemAtPath(const std::string& path, Item entry)
{
    const auto parts = pathComponents(path);
    std::size_t d = 0;
    while (d < parts.size() && d < levels.size() && levels[d].name == parts[d])
        ++d;
    closeDownTo(d);
    for (std::size_t i = d; i < parts.size(); ++i)
        levels.push_back({parts[i], {}, false});
    // Read before the entry is moved from. Every level still open is an ancestor of the entry, so
    // a ticked entry ticks the whole chain leading to it.
    const bool ticked = entry.ticked;
    top().push_back(std::move(entry));
    if (ticked)
        for (auto& l : levels)
            l.ticked = true;
}

void PathSubmenuStack::closeDownTo(std::size_t depth)
{
    while (levels.size() > depth)
    {
        // The level is taken off before top() is asked, so that top() is its parent and not
        // itself. Closing from the innermost outwards puts each finished menu into one that is
        // still open. Levels without a real item are dropped.
        auto level = std::move(levels.back());
        levels.pop_back();
        if (hasRealItem(level.menu))
            top().push_back(Item::submenu(level.name, std::move(level.menu), level.ticked));
    }
}

// The smoothing time, in milliseconds, that sourceMenu sets when a source is chosen. The array
// parameters accept just four-letter codes, so a mistyped length fails to compile. The last test
// matches a whole group of sources by its code alone; unlisted sources get 0, which is no
// smoothing.
std::int16_t defaultSourceSmoothing(const EndpointId& source)
{
    // The voice matrix's sources by their identifier codes.
    const auto is = [&](const char(&g)[5], const char(&t)[5])
    { return source.gid == fourCC(g) && source.tid == fourCC(t); };
    if (is("zncc", "m1cc") || is("zmpe", "timb") || is("zmpe", "pres"))
        return 50;
    if (is("zmid", "modw"))
        return 25;
    if (is("zmid", "plyt"))
        return 100;
    if (is("zmid", "pb11") || source.gid == fourCC("znte"))
        return 10;
    return 0;
}

// Serves both the source and the via column. The three accessors below pick the matching members
// of whatever row a change is later applied to, while the ticks come from the row given here.
Menu sourceMenu(const MatrixMetadata& md, const RoutingRow& row, bool forVia)
{
    const auto& current = forVia ? row.sourceVia : row.source;
    const std::int16_t time = forVia ? row.srVLMS : row.srcLMS;
    const bool exponential = forVia ? row.srVLE : row.srcLE;
    const auto slot = [forVia](RoutingRow& r) -> std::optional<EndpointId>&
    { return forVia ? r.sourceVia : r.source; };
    const auto timeOf = [forVia](RoutingRow& r) -> std::int16_t&
    { return forVia ? r.srVLMS : r.srcLMS; };
    const auto modeOf = [forVia](RoutingRow& r) -> bool& { return forVia ? r.srVLE : r.srcLE; };
    const auto choose = [&](const EndpointId& id)
    {
        // The inner lambda captures by copy, so the change holds its own id and accessors and can
        // outlive the metadata and this call.
        return RowChange{[=](RoutingRow& r)
                         {
                             // Choosing a source also replaces its smoothing settings: the mode
                             // becomes exponential and the time the new source's default. Choosing
                             // "smoothing" values by hand therefore has to come after choosing the
                             // source.
                             slot(r) = id;
                             modeOf(r) = true;
                             timeOf(r) = defaultSourceSmoothing(id);
                         }};
    };

    Menu m;
    m.push_back(Item::sectionHeader(forVia ? "Source (Via)" : "Source"));
    m.push_back(Item::separator());
    // Clears the endpoint alone and leaves the smoothing time and mode in the row.
    m.push_back(item("Off", false, RowChange{[=](RoutingRow& r) { slot(r).reset(); }}));
    bool anyPath = false;
    // Two passes over the sources: entries without a path go straight into the menu here, and the
    // second pass sorts the others into submenus below a separator.
    for (const auto& s : md.sources)
    {
        if (!s.path.empty())
        {
            anyPath = true;
            continue;
        }
        m.push_back(item(s.name, current && *current == s.id, choose(s.id)));
    }
    if (anyPath)
        m.push_back(Item::separator());
    std::string currentLabel;
    {
        PathSubmenuStack stack(m);
        for (const auto& s : md.sources)
        {
            if (s.path.empty())
                continue;
            const auto label = menuSourceLabel(s);
            const bool ticked = current && *current == s.id;
            if (ticked)
                currentLabel = label;
            stack.addItemAtPath(s.path, item(label, ticked, choose(s.id)));
        }
    }
    if (current)
    {
        Menu smoothing;
        smoothing.push_back(Item::sectionHeader(currentLabel + " Smoothing"));
        smoothing.push_back(Item::separator());
        // A time that is not among the choices ticks none of them, but the submenu's title still
        // shows it.
        for (const auto v : smoothingChoices)
            smoothing.push_back(item(v == 0 ? "No Smoothing" : fmt::format("{}ms", v), v == time,
                                     RowChange{[=](RoutingRow& r) { timeOf(r) = v; }}));
        smoothing.push_back(Item::separator());
        smoothing.push_back(
            item("Exponential", exponential, RowChange{[=](RoutingRow& r) { modeOf(r) = true; }}));
        smoothing.push_back(
            item("Linear", !exponential, RowChange{[=](RoutingRow& r) { modeOf(r) = false; }}));
        m.push_back(Item::separator());
        // The title shows the current setting without opening the submenu, for example "Smoothing
        // (25ms, Exp)".
        m.push_back(Item::submenu(
            time == 0 ? std::string{"Smoothing (Off)"}
                      : fmt::format("Smoothing ({}ms, {})", time, exponential ? "Exp" : "Lin"),
            std::move(smoothing), false));
    }
    return m;
}

// As in sourceMenu, ungrouped entries come first and grouped ones follow in submenus. Groups are
// formed from neighbours in the list, so one whose curves are not adjacent appears more than once.
Menu curveMenu(const MatrixMetadata& md, const RoutingRow& row)
{
    Menu m;
    m.push_back(Item::sectionHeader("Curve"));
    m.push_back(Item::separator());
    m.push_back(item("-", !row.curve, RowChange{[](RoutingRow& r) { r.curve.reset(); }}));
    const auto choose = [](std::uint32_t id)
    { return RowChange{[id](RoutingRow& r) { r.curve = id; }}; };
    bool anyGroup = false;
    for (const auto& c : md.curves)
    {
        if (!c.group.empty())
        {
            anyGroup = true;
            continue;
        }
        m.push_back(item(c.name, row.curve && *row.curve == c.id, choose(c.id)));
    }
    if (anyGroup)
        m.push_back(Item::separator());
    std::string group;
    Menu sub;
    bool subTicked = false;
    const auto flush = [&]
    {
        if (!sub.empty())
            m.push_back(Item::submenu(group, std::move(sub), subTicked));
        // The menu may just have been moved from; clearing it gives it a known empty state before
        // the next group fills it.
        sub.clear();
        subTicked = false;
    };
    for (const auto& c : md.curves)
    {
        if (c.group.empty())
            continue;
        if (c.group != group)
        {
            flush();
            group = c.group;
        }
        const bool ticked = row.curve && *row.curve == c.id;
        subTicked = subTicked || ticked;
        sub.push_back(item(c.name, ticked, choose(c.id)));
    }
    // Groups are closed when the next one starts, so the last one needs this call or it would be
    // missing.
    flush();
    return m;
}

Menu targetMenu(const MatrixMetadata& md, const RoutingRow& row)
{
    Menu m;
    m.push_back(Item::sectionHeader("Target"));
    m.push_back(Item::separator());
    m.push_back(item("Off", false,
                     RowChange{[](RoutingRow& r)
                               {
                                   // The mode is reset together with the target, since
                                   // multiplication depends on a target's permission.
                                   r.target.reset();
                                   r.appm = 0;
                               },
                               true, true}));
    // Separators are held back until an entry is really added, one flag for the top level and one
    // for the open group. A request made by a target with an empty name, which is skipped, thus
    // still takes effect before the next shown entry.
    bool topPending = false;
    bool subPending = false;
    std::string group;
    Menu sub;
    bool subHasItems = false;
    bool subTicked = false;
    const auto flush = [&]
    {
        if (subHasItems)
            m.push_back(Item::submenu(group, std::move(sub), subTicked));
        sub.clear();
        subHasItems = false;
        subTicked = false;
    };
    for (const auto& t : md.targets)
    {
        if (t.separatorBefore)
            (t.group.empty() ? topPending : subPending) = true;
        if (t.name.empty())
            continue;
        const bool ticked = row.target && *row.target == t.id;
        const bool allows = (t.flags & 1) != 0;
        // Flags 3 select mode 1. Flags 1 permit multiplication but start additive, and flags 2
        // lack the permission, so they start additive as well.
        const std::int16_t appm = (t.flags & 3) == 3 ? 1 : 0;
        auto entry = item(t.name, ticked,
                          RowChange{[id = t.id, appm](RoutingRow& r)
                                    {
                                        r.target = id;
                                        r.appm = appm;
                                    },
                                    true, false, allows},
                          t.enabled);
        if (t.group.empty())
        {
            if (topPending)
                m.push_back(Item::separator());
            m.push_back(std::move(entry));
            topPending = false;
            continue;
        }
        if (t.group == group)
        {
            // A pending separator is drawn just within a group that already has entries. A new
            // group starts with its header and a separator, so the request is dropped there.
            if (subPending && subHasItems)
                sub.push_back(Item::separator());
        }
        else
        {
            flush();
            group = t.group;
            sub.push_back(Item::sectionHeader(t.group));
            sub.push_back(Item::separator());
        }
        sub.push_back(std::move(entry));
        subPending = false;
        subHasItems = true;
        subTicked = subTicked || ticked;
    }
    flush();
    return m;
}

// The index counts from 0 and the shown rows from 1: for index 0 the title is "Row 1" and the
// submenus start at "Row 2". The commands carry the index from 0, as runRowCommand passes it to
// the engine.
Menu rowContextMenu(int index, bool hasClipboard)
{
    Menu m;
    m.push_back(Item::sectionHeader(fmt::format("Row {}", index + 1)));
    m.push_back(Item::separator());
    const auto commandItem = [](std::string text, RowCommand c, bool enabled = true) {
        return Item::item(std::move(text), {std::nullopt, c}, false, enabled);
    };
    m.push_back(commandItem("Copy", {RowCommand::Copy}));
    m.push_back(commandItem("Paste", {RowCommand::Paste}, hasClipboard));
    const auto others = [&](RowCommand::Kind kind)
    {
        Menu sub;
        // The row itself is left out, so a duplicate, swap or move names a different row.
        for (int i = 0; i < numModRows; ++i)
            if (i != index)
                sub.push_back(commandItem(fmt::format("Row {}", i + 1), {kind, i}));
        return sub;
    };
    m.push_back(Item::separator());
    m.push_back(Item::submenu("Duplicate to", others(RowCommand::DuplicateTo), false));
    m.push_back(Item::separator());
    m.push_back(Item::submenu("Swap with", others(RowCommand::SwapWith), false));
    m.push_back(Item::submenu("Move to", others(RowCommand::MoveTo), false));
    return m;
}

// Copy stays local and sends nothing. Paste and duplicate send a complete row to their
// destination, while swap and move send the two positions and leave the reordering to the engine.
// Paste with an empty clipboard does nothing.
void runRowCommand(const RowCommand& command, EditorSends& sends, bool forZone, int index,
                   const RoutingRow& row, std::optional<RoutingRow>& clipboard)
{
    switch (command.kind)
    {
    case RowCommand::Copy:
        clipboard = row;
        break;
    case RowCommand::Paste:
        if (clipboard)
            sendRowUpdate(sends, forZone, index, *clipboard, true);
        break;
    case RowCommand::DuplicateTo:
        sendRowUpdate(sends, forZone, command.other, row, true);
        break;
    case RowCommand::SwapWith:
        sendReorder(sends, forZone, index, command.other, false);
        break;
    case RowCommand::MoveTo:
        sendReorder(sends, forZone, index, command.other, true);
        break;
    }
}

// Works on the row it is applied to, not on one captured when the button was built. Any mode other
// than 1 becomes 1.
RowChange applicationModeToggle()
{
    return RowChange{[](RoutingRow& r) { r.appm = r.appm == 1 ? 0 : 1; }, true, false};
}

// Describes a depth on its own scale, as a percentage from -1 to 1. The tooltip and the type-in
// use it when a row has no target description.
ParamMetaData depthMetaData()
{
    auto md = ParamMetaData{}.asPercentBipolar().withName("Depth");
    md.snapMode = 1;
    md.snapParam = 0.05f;
    return md;
}

DepthTooltip depthTooltip(const MatrixMetadata& md, const RoutingRow& row, const RowView& view)
{
    DepthTooltip t;
    // "SOURCE" and "VIA" are taken as the view's texts for nothing chosen. These comparisons
    // depend on the exact words, so a changed placeholder has to be changed here too.
    t.title = (view.source == "SOURCE" ? std::string{"NO SOURCE"} : view.source) +
              (view.via == "VIA" ? std::string{" "} : fmt::format(" {} {}", timesSign, view.via)) +
              fmt::format(" {} {}", arrowSign, view.target);
    if (!row.extraPayload)
    {
        t.fromTarget = false;
        TextOptions clamp;
        clamp.clampModulation = true;
        t.rows.push_back({{},
                          depthMetaData().formatValueForDisplay(row.depth, clamp).value_or("Error"),
                          {},
                          {}});
        t.rows.push_back({{}, "No Metadata", {}, {}});
        return t;
    }
    const auto& e = *row.extraPayload;
    const auto k = rowPolarity(md, row, view.targetAllowsMultiplicative);
    // The depth is a fraction of the target's range: with a target from 0 to 10, a depth of 0.5 is
    // a modulation of 5 in the target's own units.
    const float range = e.targetMetadata.maximum - e.targetMetadata.minimum;
    const auto text = e.targetMetadata.formatModulationForDisplay(
        e.targetBaseValue, range * row.depth, k != 0, e.targetFeatures);
    if (!text)
    {
        // Two empty rows keep the tooltip at the two rows it has in the other cases.
        t.rows.resize(2);
        return t;
    }
    t.rows.push_back({"volume", text->depthText, {}, {}});
    // The polarity decides on which side of the base value the modulation lies: 1 shows lower,
    // base and upper values, 2 runs from the lower value up to the base, and any other code from
    // the base to the upper value.
    if (k == 1)
        t.rows.push_back(
            {"left-right", text->lowerValueText, text->baseText, text->upperValueText});
    else if (k == 2)
        t.rows.push_back({"left-right", text->lowerValueText, {}, text->baseText});
    else
        t.rows.push_back({"left-right", text->baseText, {}, text->upperValueText});
    return t;
}

// Sets either a depth within -1..1 or an error text. With a target description the text is read in
// the target's units and divided by its range: for a range of 20, a modulation of 5 gives 0.25,
// and 50 is held at 1.
DepthTypein depthFromTypedText(const RoutingRow& row, const std::string& text)
{
    DepthTypein r;
    if (!row.extraPayload)
    {
        // Without a target description the text is a percentage of the depth.
        std::string error;
        if (auto v = depthMetaData().valueFromString(text, error))
            r.depth = std::clamp(*v, -1.f, 1.f);
        else
            r.error = error.empty() ? "Unable to read " + text : error;
        return r;
    }
    const auto& e = *row.extraPayload;
    const auto& md = e.targetMetadata;
    const float range = md.maximum - md.minimum;
    // Filled in beforehand, so a parser that fails without giving a reason still leaves a message.
    std::string error = "Unable to read " + text;
    const auto amount =
        md.parseModulationFromDisplay(text, e.targetBaseValue, error, e.targetFeatures);
    if (!amount)
    {
        r.error = error;
        return r;
    }
    // The zero test comes first and prevents the division. A quotient that is not finite must not
    // reach the clamp, which would let a NaN through.
    if (range == 0.f || !std::isfinite(*amount / range))
    {
        r.error = "Unable to read " + text;
        return r;
    }
    r.depth = std::clamp(*amount / range, -1.f, 1.f);
    return r;
}

Menu depthApplicationItems(const RoutingRow& row, bool targetAllowsMultiplicative)
{
    Menu m;
    // Returns an empty menu, without even the leading separator, so the result can be appended to
    // another menu in every case.
    if (!row.target || !targetAllowsMultiplicative)
        return m;
    const auto mode = [](std::int16_t appm) {
        return RowChange{[appm](RoutingRow& r) { r.appm = appm; }, true, true};
    };
    m.push_back(Item::separator());
    m.push_back(item("Additive Application", row.appm == 0, mode(0)));
    m.push_back(item("Multiplicative Application", row.appm == 1, mode(1)));
    return m;
}

// Shows the modulation amount in the target's units, the form depthFromTypedText reads. The third
// argument is a fixed false where the tooltip passes the row's polarity.
std::string depthTypeinInitialText(const RoutingRow& row)
{
    if (!row.extraPayload)
        return "Error";
    const auto& e = *row.extraPayload;
    const float range = e.targetMetadata.maximum - e.targetMetadata.minimum;
    const auto text = e.targetMetadata.formatModulationForDisplay(
        e.targetBaseValue, range * row.depth, false, e.targetFeatures);
    return text ? text->depthText : std::string{"Error"};
}

std::string depthTypeinErrorMessage(const std::string& text, const RoutingRow& row,
                                    const std::string& errorText)
{
    // A row without a payload is reported with base value 0 and an empty control name. The base is
    // printed with six decimals, so 0.5 reads 0.500000.
    const float base = row.extraPayload ? row.extraPayload->targetBaseValue : 0.f;
    const std::string name =
        row.extraPayload ? row.extraPayload->targetMetadata.name : std::string{};
    return fmt::format("Modulation type in '{}' did not convert to a valid modulation from base "
                       "value {:f} on control {}. \n\nInternal error is [{}]",
                       text, base, name, errorText);
}

MatrixLayout matrixLayout(int areaWidth, int areaHeight, int scrollBarThickness)
{
    MatrixLayout l;
    // Integer division makes six rows fit the visible height: 200 gives rows of 33 and leaves 2
    // pixels over. A negative height counts as 0.
    l.rowHeight = std::max(areaHeight, 0) / 6;
    l.contentWidth = areaWidth - scrollBarThickness - 2;
    l.contentHeight = numModRows * l.rowHeight;
    return l;
}

RowLayout rowLayout(int width, int height)
{
    const int bx = 1;
    const int by = 1;
    const int bw = width - 2;
    const int H = height - 2;
    // The power button is a square of side H, so L, the left edge of the source column, moves with
    // the row's height.
    const int L = bx + H + 2;
    int gy = by;
    int gh = H;
    if (H >= 13)
    {
        // Centres the narrow buttons at a height of 12 or 13. H = 20 gives d = 4 and a height of
        // 12, H = 21 the same d and 13. Rows lower than 13 use their full height.
        const int d = (H - 12) / 2;
        gy = by + d;
        gh = H - 2 * d;
    }
    RowLayout r;
    r.makeConsistent = {bx, by, bw, H};
    r.power = {bx, by, H, H};
    // From here each column starts 2 pixels after the one before it ends: 0 + 90 + 2 = 92, then 92
    // + 12 + 2 = 106. Widening one column means shifting the offsets of all that follow. The
    // target takes the remaining width, or none in a narrow row.
    r.source = {L, by, 90, H};
    r.sourceTimes = {L + 92, gy, 12, gh};
    r.via = {L + 106, by, 90, H};
    r.viaTimes = {L + 198, gy, 12, gh};
    r.depth = {L + 212, by, 105, H};
    r.depthArrow = {L + 319, gy, 12, gh};
    r.curve = {L + 333, by, 55, H};
    r.application = {L + 390, gy, 12, gh};
    r.target = {L + 404, by, std::max(width - (L + 404), 0), H};
    return r;
}

// Sends [index, row, resend] as one JSON array. The zone flag is not part of it, because zones and
// groups have separate message ids.
void sendRowUpdate(EditorSends& sends, bool forZone, int index, const RoutingRow& row, bool resend)
{
    sends.send(forZone ? ClientToEngineMessageId::UpdateZoneRoutingRow
                       : ClientToEngineMessageId::UpdateGroupRoutingRow,
               Json::array({static_cast<std::int64_t>(index), routingRowToJson(row), resend}));
}

// The last member tells a move (true) from a swap (false), as runRowCommand uses it. The positions
// count from 0 and have a fixed width in the message.
void sendReorder(EditorSends& sends, bool forZone, int from, int to, bool move)
{
    sends.send(ClientToEngineMessageId::ReorderModRow,
               std::make_tuple(forZone, std::int32_t{from}, std::int32_t{to}, move));
}

// Names the row being edited; the matching sendDepthEndEdit carries no row, so it closes whichever
// edit was begun.
void sendDepthBeginEdit(EditorSends& sends, bool forZone, int index)
{
    sends.send(ClientToEngineMessageId::BeginEdit,
               std::make_tuple(std::int32_t{9}, forZone, std::int32_t{index}));
}

void sendDepthEndEdit(EditorSends& sends)
{
    sends.send(ClientToEngineMessageId::EndEdit, true);
}

std::string dragDescription(int index)
{
    return "modrow:" + std::to_string(index);
}

// Accepts exactly what dragDescription writes: "modrow:3" gives 3. Other drags, "modrow:",
// "modrow:3x" and numbers outside the table give nothing.
std::optional<int> rowFromDragDescription(const std::string& text)
{
    if (text.rfind("modrow:", 0) != 0)
        return std::nullopt;
    int v{-1};
    // 7 is the length of "modrow:", so it has to change together with the prefix.
    const char* first = text.data() + 7;
    const char* last = text.data() + text.size();
    const auto [p, ec] = std::from_chars(first, last, v);
    // from_chars reports missing digits and overflow through ec, stops quietly at a foreign
    // character, hence the comparison with last, and accepts a minus sign, hence the test for
    // negative values.
    if (ec != std::errc{} || p != last || v < 0 || v >= numModRows)
        return std::nullopt;
    return v;
}

// Returns whether the key was used, so the caller can pass an unused one on. Paste without a
// clipboard counts as unused.
bool handleRowKeyCommand(RowKeyCommand command, EditorSends& sends, bool forZone, int index,
                         const RoutingRow& row, std::optional<RoutingRow>& clipboard)
{
    switch (command)
    {
    case RowKeyCommand::Copy:
        clipboard = row;
        return true;
    case RowKeyCommand::Cut:
        // The row is saved before a default row is sent to replace it. The row passed in is not
        // changed here.
        clipboard = row;
        sendRowUpdate(sends, forZone, index, RoutingRow{}, true);
        return true;
    case RowKeyCommand::Paste:
        if (!clipboard)
            return false;
        sendRowUpdate(sends, forZone, index, *clipboard, true);
        return true;
    case RowKeyCommand::Other:
        break;
    }
    return false;
}
} // namespace klvn::ui::app::edit_screen
