// Layout documents: a table of document sets and what parsing them gives (success with the
// controls the host receives, or the exact error text), include chains and cycles, and how
// members of each kind are read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nxa/jucegui/layouts/JsonLayout.h"

using namespace nxa::jucegui::layouts;
using json_document::Document;

namespace
{
// A host kept in memory: it resolves names from a map and records what the parser hands over.
// controls and classes grow together, one entry each per call, so controls[i] was created with
// classes[i], and the tests below rely on that pairing.
struct RecordingHost : JsonLayoutHost
{
    std::map<std::string, std::string> documents;
    // Mutable because resolveJsonPath is const in the interface and still has to log the name.
    mutable std::vector<std::string> asked;
    std::vector<json_document::Control> controls;
    std::vector<json_document::Class> classes;

    std::string resolveJsonPath(const std::string& name) const override
    {
        asked.push_back(name);
        const auto it = documents.find(name);
        // An unknown name gives an empty string, so an absent document and an empty one look the
        // same to the parser. That is why the "missing include" row expects "Empty JSON Content".
        return it == documents.end() ? std::string() : it->second;
    }
    void createBindAndPosition(const json_document::Control& c,
                               const json_document::Class& cls) override
    {
        // Both are stored by value, so they can be inspected after the parse has finished.
        controls.push_back(c);
        classes.push_back(cls);
    }
    std::vector<std::string> controlNames() const
    {
        // Names in the order the parser created the controls, which lets the table check order as
        // well as content.
        std::vector<std::string> out;
        for (const auto& c : controls)
            out.push_back(c.name);
        return out;
    }
};

// The document the rows include as "k". Its class gives a width and a height, so a control using
// it can have an empty position.
const char* knobClass = R"({"classes": {"knob": {"control-type": "knob", "w": 40, "h": 42}}})";
} // namespace

TEST(LayoutDocument, DocumentSetsParseToTheirControlsOrTheirExactErrors)
{
    // One row: the documents by name, with "top" as the entry point, and the expected result.
    // Errors read from the innermost cause outwards, one line for each enclosing level, with no
    // newline at the end.
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> docs;
        std::string error; // empty: success
        // Empty in the failing rows too, where the comparison shows that the host received no
        // control before the error was found.
        std::vector<std::string> controls;
    };
    // The two unknown-class rows show how a message grows. At the top the text has three lines:
    // cause, control and controls map. The same fault inside "mid" adds a fourth line that names
    // the include.
    const Case cases[] = {
        {"empty text", {{"top", ""}}, "Empty JSON Content", {}},
        {"array root", {{"top", "[1, 2]"}}, "JSON root is not an object", {}},
        {"empty object", {{"top", "{}"}}, "", {}},
        {"include and classes only",
         {{"top", R"({"include": "k", "classes": {}})"}, {"k", knobClass}},
         "",
         {}},
        {"controls in document order",
         {{"top", R"({"include": "k", "controls": {
              "zeta": {"class": "knob", "position": {"x": 1, "y": 2}},
              "alpha": {"class": "knob", "position": {"x": 3, "y": 4}}}})"},
          {"k", knobClass}},
         "",
         {"zeta", "alpha"}},
        {"unknown class in an included document",
         {{"top", R"({"include": "mid"})"},
          {"mid", R"({"controls": {"c": {"class": "nope", "position": {}}}})"}},
         "Control c references unknown class nope\nUnable to parse control c\n"
         "Unable to parse controls map\nUnable to parse included json 'mid'",
         {}},
        {"unknown class at the top",
         {{"top", R"({"controls": {"c": {"class": "nope", "position": {}}}})"}},
         "Control c references unknown class nope\nUnable to parse control c\n"
         "Unable to parse controls map",
         {}},
        {"binding that is a number",
         {{"top",
           R"({"include": "k", "controls": {"c": {"class": "knob", "binding": 3, "position": {}}}})"},
          {"k", knobClass}},
         "Control c binding is not an object\nUnable to parse control c\nUnable to parse controls "
         "map",
         {}},
        {"neither position nor line segment",
         {{"top", R"({"include": "k", "controls": {"c": {"class": "knob"}}})"}, {"k", knobClass}},
         "Control c must have a position or be a line-segment\nUnable to parse control c\n"
         "Unable to parse controls map",
         {}},
        {"no class",
         {{"top", R"({"controls": {"c": {"position": {}}}})"}},
         "Control c has no associated class\nUnable to parse control c\nUnable to parse controls "
         "map",
         {}},
        {"classes not an object",
         {{"top", R"({"classes": [1]})"}},
         "Classes is not a map of classes",
         {}},
        {"a class not an object",
         {{"top", R"({"classes": {"k": 1}})"}},
         "Class k is not an object\nUnable to parse classes map",
         {}},
        {"controls not an object",
         {{"top", R"({"controls": "x"})"}},
         "Controls is not a map of controls",
         {}},
        {"missing include",
         {{"top", R"({"include": "gone"})"}},
         "Empty JSON Content\nUnable to parse included json 'gone'",
         {}},
        {"trailing comma accepted",
         {{"top", R"({"include": "k", "controls": {"c": {"class": "knob", "position": {},},},})"},
          {"k", knobClass}},
         "",
         {"c"}},
        {"a failing top document hands over nothing",
         {{"top", R"({"include": "k", "controls": {"ok": {"class": "knob", "position": {}},
                     "bad": {"class": "knob"}}})"},
          {"k", knobClass}},
         "Control bad must have a position or be a line-segment\nUnable to parse control bad\n"
         "Unable to parse controls map",
         {}},
    };
    for (const auto& c : cases)
    {
        // A new host for each row keeps the recorded controls of one row out of the next. It is
        // declared before the document that resolves through it, so it is destroyed after it.
        RecordingHost host;
        host.documents = c.docs;
        Document doc(host);
        const auto r = doc.parse("top");
        // The row's error text decides both checks: an empty one demands success and also that the
        // result carries no message.
        EXPECT_EQ(r.ok, c.error.empty()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(host.controlNames(), c.controls) << c.what;
    }
}

TEST(LayoutDocument, MalformedTextIsAReaderError)
{
    // In order: an unclosed object, a missing value, a missing colon, a cut literal, an unclosed
    // string, text after the root, a doubled comma and an exponent without digits. A single
    // trailing comma is not among them, since the table above accepts it.
    for (const char* text : {"{", "{\"a\": }", "{\"a\" 1}", "{\"a\": tru}", "{\"a\": \"x}", "{} x",
                             "{\"a\": [1,,]}", "{\"a\": 1e}"})
    {
        RecordingHost host;
        host.documents["top"] = text;
        Document doc(host);
        const auto r = doc.parse("top");
        EXPECT_FALSE(r.ok) << text;
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The reader's own wording after the prefix stays free to change.
        EXPECT_EQ(r.error.rfind("Error Parsing: ", 0), 0u) << text << ": " << r.error;
    }
    RecordingHost deep;
    // A reader that used one stack frame for each bracket without a limit could exhaust the stack
    // here and end the whole test program instead of failing one check.
    deep.documents["top"] = std::string(100000, '[');
    Document doc(deep);
    EXPECT_FALSE(doc.parse("top").ok) << "deep nesting is refused, not recursed into";
}

TEST(LayoutDocument, IncludeCyclesAndDeepChainsFailWithoutRecursingForever)
{
    RecordingHost self;
    self.documents["top"] = R"({"include": "top"})";
    Document a(self);
    const auto r = a.parse("top");
    // The shortest cycle: the document being parsed counts as part of the chain, so the first
    // include already fails.
    EXPECT_EQ(r.error, "Include cycle: 'top' -> 'top'\nUnable to parse included json 'top'");

    RecordingHost loop;
    // Here the cycle is b, c, b and does not pass through the entry document. Comparing each
    // include only with "top" would miss it; the whole chain has to be searched.
    loop.documents = {
        {"top", R"({"include": "b"})"}, {"b", R"({"include": "c"})"}, {"c", R"({"include": "b"})"}};
    Document b(loop);
    const auto r2 = b.parse("top");
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.error.rfind("Include cycle: 'top' -> 'b' -> 'c' -> 'b'", 0), 0u) << r2.error;

    RecordingHost chain;
    // Builds d0 including d1 and so on up to d39 including d40. The raw string stops after the
    // letter d, and the number, quote and brace are appended.
    for (int i = 0; i < 40; ++i)
        chain.documents["d" + std::to_string(i)] =
            R"({"include": "d)" + std::to_string(i + 1) + "\"}";
    // The chain ends in a valid document and repeats no name, so its depth is the only thing left
    // to fail on.
    chain.documents["d40"] = "{}";
    Document c(chain);
    const auto r3 = c.parse("d0");
    EXPECT_FALSE(r3.ok);
    EXPECT_EQ(r3.error.rfind("Include depth above 16", 0), 0u) << r3.error;
}

TEST(LayoutDocument, MembersAreReadByTheirTables)
{
    RecordingHost host;
    // The chain is top, family, shared. Both lower documents define "sw", which shows whether a
    // later definition merges with an earlier one or replaces it.
    host.documents["shared"] =
        R"({"classes": {"knob": {"control-type": "knob", "w": 40, "h": 42, "force-quantized": "true"},
                         "sw": {"control-type": "multiswitch", "orientation": "vertical"}}})";
    host.documents["family"] = R"({"include": "shared",
        "classes": {"sw": {"control-type": "multiswitch", "w": 20, "flag": true, "force-quantized": "x"}}})";
    // The key "k" occurs twice, and only the second object has "label-source". This tells which
    // object wins and which place in the order the control takes.
    host.documents["top"] = R"({"include": "family", "comment": "ignored", "controls": {
        "k": {"class": "knob", "position": {"x": 5.9, "y": -2}, "binding": {}, "label": 12,
              "fixed-value": "7", "comment": "kept", "dropped": false,
              "visible-if": {"index": 2, "type": "int", "values": [0, 2]},
              "enabled-if": {"values": 1}},
        "line": {"class": "sw", "position": {"x": 1, "y": 1, "w": 3, "h": 4},
                 "line-segment": {"x0": 0}},
        "seg": {"class": "sw", "line-segment": {"x0": 1, "y1": 9}},
        "k": {"class": "knob", "position": {"x": 5.9, "y": -2}, "binding": {}, "label": 12,
              "fixed-value": "7", "comment": "kept", "dropped": false,
              "visible-if": {"index": 2, "type": "int", "values": [0, 2]},
              "enabled-if": {"values": 1}, "label-source": "short"}}})";
    Document doc(host);
    ASSERT_TRUE(doc.parse("top").ok);
    // Each document is asked for once, from the outermost inwards.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"top", "family", "shared"}));
    ASSERT_EQ(host.controls.size(), 3u) << "a repeated key keeps one control, in its first place";
    const auto& k = host.controls[0];
    EXPECT_EQ(k.name, "k");
    // 5.9 becomes 5, so the fraction is cut off; rounding would give 6.
    EXPECT_EQ(k.position.x, 5);
    EXPECT_EQ(k.position.y, -2);
    EXPECT_EQ(k.position.w, 40) << "from the class";
    EXPECT_EQ(k.position.h, 42);
    // An empty binding object is still a binding and holds the defaults. A number in its place is
    // an error, as the table above shows.
    ASSERT_TRUE(k.binding);
    EXPECT_EQ(k.binding->index, 0);
    EXPECT_EQ(k.binding->type, "");
    EXPECT_EQ(k.label, "12");
    EXPECT_EQ(k.labelSource, "short") << "the repeated key's last value";
    // Of these members only the string "comment" lands in the options: "fixed-value" is not listed
    // there although it is a string, and the boolean "dropped" is not turned into text.
    EXPECT_EQ(k.options.count("fixed-value"), 0u);
    EXPECT_EQ(k.options.at("comment"), "kept");
    EXPECT_EQ(k.options.count("dropped"), 0u);
    EXPECT_EQ(k.visibleIf->values, (std::vector<std::int32_t>{0, 2}));
    // A "values" member that is a plain number gives an empty list and does not fail the parse.
    EXPECT_TRUE(k.enabledIf->values.empty());
    EXPECT_EQ(host.classes[0].options.at("force-quantized"), "true");

    const auto& line = host.controls[1];
    EXPECT_FALSE(line.lineSegment) << "a position wins over a line segment";
    const auto& sw = host.classes[1];
    EXPECT_EQ(sw.w, 20) << "redefined wholly by the including document";
    EXPECT_EQ(sw.h, -1);
    // "orientation" stood only in the shared definition, so its absence proves that nothing was
    // merged. "flag" is a boolean and is left out of the options.
    EXPECT_EQ(sw.options.count("orientation"), 0u);
    EXPECT_EQ(sw.options.count("flag"), 0u);
    const auto& seg = host.controls[2];
    ASSERT_TRUE(seg.lineSegment);
    EXPECT_EQ(seg.lineSegment->y1, 9);
    // An end point that is not given stays at -1. Without a position the class width of 20 is not
    // applied either, so the control's width is -1 as well.
    EXPECT_EQ(seg.lineSegment->x1, -1);
    EXPECT_EQ(seg.position.w, -1);
}
