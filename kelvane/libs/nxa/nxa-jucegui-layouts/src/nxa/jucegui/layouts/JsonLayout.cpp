/*
 * Turns a JSON layout document and its includes into classes and controls, then passes the
 * controls to the host. parse starts an empty chain of open document names, parseInto fetches and
 * parses one text, and DocumentReader walks its root, calling back into parseInto for an include.
 * The whole recursion writes to the same class map and control list, so a document sees, and can
 * replace, what its include declared. The host gets its first control only after the outermost
 * document has been read.
 */
#include "nxa/jucegui/layouts/JsonLayout.h"

#include <algorithm>
#include <array>

#include "OrderedJson.h"

namespace nxa::jucegui::layouts::json_document
{
using ordered_json::Value;

namespace
{
// Keys kept out of the options map. A key that readClass or readControl reads by name belongs in
// its list too, otherwise a text value would also turn up as an option.
constexpr std::array<std::string_view, 4> reservedClassKeys{"control-type", "w", "h", "style"};
constexpr std::array<std::string_view, 9> reservedControlKeys{
    "class",      "label",    "label-source", "binding",    "enabled-if",
    "visible-if", "position", "line-segment", "fixed-value"};

template <std::size_t N>
bool isReserved(const std::array<std::string_view, N>& keys, const std::string& k)
{
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// The fallback stands in only for a missing key. A member that is present goes through asInt32
// whatever its kind, so "w": null gives 0 and not -1.
std::int32_t intMember(const Value& o, std::string_view key, std::int32_t fallback)
{
    const auto* v = o.find(key);
    return v ? v->asInt32() : fallback;
}

std::string textMember(const Value& o, std::string_view key)
{
    const auto* v = o.find(key);
    return v ? v->asText() : std::string();
}

// Copies only members whose value is a JSON string: "units": "dB" becomes an option, while
// "steps": 5 is passed over without an error.
template <std::size_t N>
void readOptions(const Value& o, const std::array<std::string_view, N>& reserved,
                 std::unordered_map<std::string, std::string>& options)
{
    for (const auto& [k, v] : o.object())
        if (!isReserved(reserved, k) && v.isString())
            options[k] = v.asText();
}

Class readClass(const std::string& name, const Value& o)
{
    Class c;
    c.name = name;
    c.controlType = textMember(o, "control-type");
    c.w = intMember(o, "w", -1);
    c.h = intMember(o, "h", -1);
    c.style = textMember(o, "style");
    readOptions(o, reservedClassKeys, c.options);
    return c;
}

Condition readCondition(const Value& o)
{
    Condition c;
    c.index = intMember(o, "index", 0);
    c.type = textMember(o, "type");
    if (const auto* values = o.find("values"); values && values->isArray())
        for (const auto& v : values->array())
            c.values.push_back(v.asInt32());
    return c;
}

std::string chainText(const std::vector<std::string>& chain, const std::string& next)
{
    std::string s;
    for (const auto& n : chain)
        s += "'" + n + "' -> ";
    return s + "'" + next + "'";
}
} // namespace

// Holds the reading steps that need Document's private maps. The header befriends this name in
// json_document, so moving the struct into the unnamed namespace would cut off its access.
struct DocumentReader
{
    Document& doc;

    ParseResult readControl(const std::string& n, const Value& o, Control& c)
    {
        c.name = n;
        const auto* cls = o.find("class");
        if (!cls)
            return ParseResult::failure("Control " + n + " has no associated class");
        c.className = cls->asText();
        const auto classIt = doc.classMap.find(c.className);
        if (classIt == doc.classMap.end())
            return ParseResult::failure("Control " + n + " references unknown class " +
                                        c.className);
        if (const auto* v = o.find("label"))
            c.label = v->asText();
        if (const auto* v = o.find("label-source"))
            c.labelSource = v->asText();
        if (const auto* v = o.find("binding"))
        {
            if (!v->isObject())
                return ParseResult::failure("Control " + n + " binding is not an object");
            c.binding = Binding{intMember(*v, "index", 0), textMember(*v, "type")};
        }
        for (const auto& [key, target] :
             {std::pair{"enabled-if", &c.enabledIf}, std::pair{"visible-if", &c.visibleIf}})
            if (const auto* v = o.find(key))
            {
                if (!v->isObject())
                    return ParseResult::failure("Control " + n + " " + key + " is not an object");
                *target = readCondition(*v);
            }
        // Position is tested first, so a control with both keys ignores its line-segment. One with
        // only a line-segment keeps -1 in the position fields and takes no size from its class.
        if (const auto* v = o.find("position"))
        {
            if (!v->isObject())
                return ParseResult::failure("Control " + n + " position is not an object");
            c.position = {intMember(*v, "x", -1), intMember(*v, "y", -1), intMember(*v, "w", -1),
                          intMember(*v, "h", -1)};
            // A negative size means unset. With a class of w 40 and h -1, a position giving only x
            // and y ends as w 40 and h -1; an explicit w of 0 stays 0.
            if (c.position.w < 0)
                c.position.w = classIt->second.w;
            if (c.position.h < 0)
                c.position.h = classIt->second.h;
        }
        else if (const auto* l = o.find("line-segment"))
        {
            if (!l->isObject())
                return ParseResult::failure("Control " + n + " line-segment is not an object");
            c.lineSegment = LineSegment{intMember(*l, "x0", -1), intMember(*l, "y0", -1),
                                        intMember(*l, "x1", -1), intMember(*l, "y1", -1)};
        }
        else
            return ParseResult::failure("Control " + n +
                                        " must have a position or be a line-segment");
        readOptions(o, reservedControlKeys, c.options);
        return ParseResult::success();
    }

    // A second declaration replaces the whole control, with nothing merged from the first, but
    // keeps its slot, so the hand-over order does not shift.
    void storeControl(Control c)
    {
        if (const auto it = doc.controlIndex.find(c.name); it != doc.controlIndex.end())
            doc.controlList[it->second] = std::move(c);
        else
        {
            doc.controlIndex.emplace(c.name, doc.controlList.size());
            doc.controlList.push_back(std::move(c));
        }
    }

    // Handles the include, then classes, then controls, wherever the keys stand in the text.
    // Controls need their class in the map when they are read, and this document can override its
    // include only by coming after it.
    ParseResult read(const Value& root, std::vector<std::string>& chain)
    {
        if (const auto* include = root.find("include"); include && include->isString())
        {
            const auto name = include->asText();
            auto r = doc.parseInto(name, chain);
            if (!r.ok)
                return ParseResult::failure(r.error + "\nUnable to parse included json '" + name +
                                            "'");
        }
        if (const auto* classes = root.find("classes"))
        {
            if (!classes->isObject())
                return ParseResult::failure("Classes is not a map of classes");
            for (const auto& [name, v] : classes->object())
            {
                if (!v.isObject())
                    return ParseResult::failure("Class " + name +
                                                " is not an object\nUnable to parse classes map");
                doc.classMap[name] = readClass(name, v);
            }
        }
        if (const auto* controls = root.find("controls"))
        {
            if (!controls->isObject())
                return ParseResult::failure("Controls is not a map of controls");
            for (const auto& [name, v] : controls->object())
            {
                if (!v.isObject())
                    return ParseResult::failure("Control " + name +
                                                " is not an object\nUnable to parse controls map");
                Control c;
                // Each level adds its line below the cause: a control knob without a class gives
                // "Control knob has no associated class", "Unable to parse control knob", "Unable
                // to parse controls map".
                if (auto r = readControl(name, v, c); !r.ok)
                    return ParseResult::failure(r.error + "\nUnable to parse control " + name +
                                                "\nUnable to parse controls map");
                storeControl(std::move(c));
            }
        }
        return ParseResult::success();
    }
};

ParseResult Document::parseInto(const std::string& name, std::vector<std::string>& chain)
{
    if (std::find(chain.begin(), chain.end(), name) != chain.end())
        return ParseResult::failure("Include cycle: " + chainText(chain, name));
    // The chain holds the documents still open, the root among them: with 16 names on it, a
    // seventeenth is refused before the host is asked for its text.
    if (chain.size() >= maxIncludeDepth)
        return ParseResult::failure("Include depth above " + std::to_string(maxIncludeDepth) +
                                    ": " + chainText(chain, name));
    const auto text = host.resolveJsonPath(name);
    if (text.empty())
        return ParseResult::failure("Empty JSON Content");
    const auto json = ordered_json::read(text);
    if (!json.value)
        return ParseResult::failure("Error Parsing: " + json.error);
    if (!json.value->isObject())
        return ParseResult::failure("JSON root is not an object");
    // The name must be on the chain while the document is read, as nested includes are checked
    // against it, and off again afterwards so that the chain lists only open documents.
    chain.push_back(name);
    auto r = DocumentReader{*this}.read(*json.value, chain);
    chain.pop_back();
    return r;
}

ParseResult Document::parse(const std::string& name)
{
    std::vector<std::string> chain;
    auto r = parseInto(name, chain);
    if (!r.ok)
        return r;
    // The whole list is checked before the first host call, so a missing class cannot leave the
    // host with only some of the controls. The at() below relies on this.
    for (const auto& c : controlList)
        if (classMap.find(c.className) == classMap.end())
            return ParseResult::failure("Unable to find class " + c.className + " for component " +
                                        c.name);
    for (const auto& c : controlList)
        host.createBindAndPosition(c, classMap.at(c.className));
    return ParseResult::success();
}

// Null when no control has that name. The pointer goes into controlList, so a later parse that
// adds controls can invalidate it.
const Control* Document::findControl(const std::string& name) const
{
    const auto it = controlIndex.find(name);
    return it == controlIndex.end() ? nullptr : &controlList[it->second];
}

std::vector<const Control*> Document::controlsInOrder() const
{
    std::vector<const Control*> out;
    for (const auto& c : controlList)
        out.push_back(&c);
    return out;
}
} // namespace nxa::jucegui::layouts::json_document
