/*
 * nxa::jucegui::layouts: JSON layout documents. A document declares control classes (a widget
 * kind with a default size and options) and named controls (a class, a binding, a position or a
 * line segment, a label, conditions, options), and may include another document first.
 * `json_document::Document::parse` reads a document with its includes and hands every control,
 * with its class, to a `JsonLayoutHost`, which supplies the documents' texts and makes the
 * widgets.
 *
 * The JSON reading keeps an object's members in document order, keeps the last value of a
 * repeated key (at the place of its first occurrence) and accepts a comma before a closing
 * brace. Errors read from the innermost cause outwards, one line per level. Include chains are
 * refused when they come back to a document being read or nest deeper than 16.
 *
 * Controls reach the host once, at the end of a top-level parse that succeeded, in the order
 * they were first declared; a failing parse hands over nothing.
 *
 * No toolkit: this library is usable without JUCE.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nxa::jucegui::layouts
{
namespace json_document
{
struct Class
{
    std::string name;
    std::string controlType;
    std::int32_t w{-1}, h{-1};
    std::string style;
    std::unordered_map<std::string, std::string> options;
};

struct Binding
{
    std::int32_t index{0};
    std::string type;
};

struct Condition
{
    std::int32_t index{0};
    std::string type;
    std::vector<std::int32_t> values;
};

struct LineSegment
{
    std::int32_t x0{-1}, y0{-1}, x1{-1}, y1{-1};
};

struct Position
{
    std::int32_t x{-1}, y{-1}, w{-1}, h{-1};
};

struct Control
{
    std::string name;
    std::string className;
    std::optional<Binding> binding;
    std::optional<Condition> enabledIf, visibleIf;
    std::optional<LineSegment> lineSegment;
    Position position;
    std::optional<std::string> label;
    std::optional<std::string> labelSource;
    std::unordered_map<std::string, std::string> options;
};
} // namespace json_document

class JsonLayoutHost
{
  public:
    virtual ~JsonLayoutHost() = default;
    /// The whole text of the named document, or an empty text when there is none.
    virtual std::string resolveJsonPath(const std::string& name) const = 0;
    virtual void createBindAndPosition(const json_document::Control& control,
                                       const json_document::Class& cls) = 0;
};

namespace json_document
{
struct ParseResult
{
    bool ok{true};
    std::string error;
    static ParseResult success() { return {}; }
    static ParseResult failure(std::string e) { return {false, std::move(e)}; }
};

class Document
{
  public:
    static constexpr std::size_t maxIncludeDepth{16};

    explicit Document(JsonLayoutHost& h) : host(h) {}
    ParseResult parse(const std::string& name);

    const std::unordered_map<std::string, Class>& classes() const { return classMap; }
    const Control* findControl(const std::string& name) const;
    /// The controls in the order they were first declared.
    std::vector<const Control*> controlsInOrder() const;

  private:
    ParseResult parseInto(const std::string& name, std::vector<std::string>& chain);

    JsonLayoutHost& host;
    std::unordered_map<std::string, Class> classMap;
    std::vector<Control> controlList;
    std::unordered_map<std::string, std::size_t> controlIndex;

    friend struct DocumentReader;
};
} // namespace json_document
} // namespace nxa::jucegui::layouts
