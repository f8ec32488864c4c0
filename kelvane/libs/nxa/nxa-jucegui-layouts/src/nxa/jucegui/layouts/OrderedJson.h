/*
 * The JSON values of the layout documents, read the way the documents were written for: an
 * object keeps its members in document order, a repeated key keeps its last value at the place
 * of its first occurrence, and a comma before a closing brace or bracket is accepted. Nesting
 * deeper than 256 levels is refused.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nxa::jucegui::layouts::ordered_json
{
struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

struct Value
{
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        v;

    bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(v); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(v); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    const Object& object() const { return *std::get<std::shared_ptr<Object>>(v); }
    const Array& array() const { return *std::get<std::shared_ptr<Array>>(v); }
    /// The member of an object, or none.
    const Value* find(std::string_view key) const;

    /// The value as text: a string itself, a number in decimal, a boolean "1" or "0", else "".
    std::string asText() const;
    /// The value as a 32-bit integer: numbers truncated toward zero and clamped, a string's
    /// leading integer, a boolean 1 or 0, else 0.
    std::int32_t asInt32() const;
};

struct ReadResult
{
    std::optional<Value> value;
    std::string error;
};

ReadResult read(std::string_view text);
} // namespace nxa::jucegui::layouts::ordered_json
