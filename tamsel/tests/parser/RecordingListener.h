// A parser listener that writes every call down as one line of text, so tests compare whole
// parses with a list of expected lines. Spans print as line:column-line:column (0-based).
#pragma once

#include "tamsel/parser/Parser.h"

#include <string>
#include <vector>

namespace sfz::test
{
inline std::string spanText(const TextSpan& span)
{
    return std::to_string(span.start.line) + ":" + std::to_string(span.start.column) + "-" +
           std::to_string(span.end.line) + ":" + std::to_string(span.end.column);
}

class RecordingListener : public ParserListener
{
  public:
    void beginParse() override { calls.push_back("begin"); }
    void endParse() override { calls.push_back("end"); }
    void headerFound(const TextSpan&, const std::string& header) override
    {
        calls.push_back("header " + header);
    }
    void opcodeFound(const TextSpan& nameSpan, const TextSpan& valueSpan, const std::string& name,
                     const std::string& value) override
    {
        calls.push_back("opcode " + name + "=" + value);
        lastNameSpan = nameSpan;
        lastValueSpan = valueSpan;
    }
    void reportError(const TextSpan& span, const std::string& message) override
    {
        calls.push_back("error " + spanText(span) + " " + message);
        problems.push_back("error " + message);
        lastErrorSpan = span;
    }
    void reportWarning(const TextSpan& span, const std::string& message) override
    {
        calls.push_back("warning " + spanText(span) + " " + message);
        problems.push_back("warning " + message);
    }
    void blockComplete(const std::string& header, const std::vector<Opcode>& opcodes) override
    {
        std::string line = "block " + header + " [";
        for (std::size_t i = 0; i < opcodes.size(); ++i)
            line += (i ? "|" : "") + opcodes[i].name + "=" + opcodes[i].value;
        calls.push_back(line + "]");
        blocks.push_back(line + "]");
    }

    /// Only the blockComplete lines.
    std::vector<std::string> blocks;
    /// Only the errors and warnings, without spans.
    std::vector<std::string> problems;
    std::vector<std::string> calls;
    TextSpan lastNameSpan;
    TextSpan lastValueSpan;
    TextSpan lastErrorSpan;
};

/// Parses a text standing for the file /instruments/test.sfz.
inline RecordingListener parseText(std::string_view text)
{
    RecordingListener listener;
    Parser parser;
    parser.setListener(&listener);
    parser.readText("/instruments/test.sfz", text);
    return listener;
}
} // namespace sfz::test
