// Fuzz target: any bytes as SFZ text. The parser must read every input to its end without
// crashing, reading out of bounds or hanging, and keep its own promises: spans run forwards,
// header and opcode names in blocks are identifiers. Every opcode of every block is then put in
// its canonical form and its value read by the value readers, as loading does.
#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/parser/Parser.h"
#include "tamsel/parser/TextChars.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkSpan(const sfz::TextSpan& span)
{
    if (span.empty() || span.start.file != span.end.file)
        return;
    require(span.start.line < span.end.line ||
            (span.start.line == span.end.line && span.start.column <= span.end.column));
}

sfz::HeaderScope scopeOf(const std::string& header)
{
    if (header == "global")
        return sfz::HeaderScope::Global;
    if (header == "control")
        return sfz::HeaderScope::Control;
    if (header == "master")
        return sfz::HeaderScope::Master;
    if (header == "group")
        return sfz::HeaderScope::Group;
    if (header == "effect")
        return sfz::HeaderScope::Effect;
    return sfz::HeaderScope::Region;
}

void readValue(const sfz::Opcode& opcode)
{
    // The name picks the flags, so that the corpus reaches every bound and unit path.
    const std::uint32_t flags = static_cast<std::uint32_t>(opcode.patternHash) & 0x7ff;
    const std::string_view value{opcode.value};
    (void)sfz::readLeadingNumber({0.0f, -100.0f, 100.0f, flags}, value);
    (void)sfz::readOpcodeValue(sfz::OpcodeValueSpec<std::uint8_t>{60, 0, 127, flags}, value);
    (void)sfz::readOpcodeValue(sfz::OpcodeValueSpec<std::int32_t>{0, -1, 1, flags}, value);
    (void)sfz::readOpcodeValue(sfz::OpcodeValueSpec<std::int64_t>{0, 0, 1000, flags}, value);
    (void)sfz::readIntInRange({0, 0, 12, 0}, value);
    (void)sfz::readAutoOrBoolean(value);
    (void)sfz::readNoteName(value);
    (void)sfz::readFilterShape(value);
    (void)sfz::readLoopBehaviour(value);
    (void)sfz::readTriggerKind(value);
}

class CheckingListener final : public sfz::ParserListener
{
  public:
    void headerFound(const sfz::TextSpan& span, const std::string& header) override
    {
        checkSpan(span);
        require(sfz::text::isIdentifier(header));
    }
    void opcodeFound(const sfz::TextSpan& nameSpan, const sfz::TextSpan& valueSpan,
                     const std::string& name, const std::string&) override
    {
        checkSpan(nameSpan);
        checkSpan(valueSpan);
        require(sfz::text::isIdentifier(name));
    }
    void reportError(const sfz::TextSpan& span, const std::string&) override { checkSpan(span); }
    void reportWarning(const sfz::TextSpan& span, const std::string&) override { checkSpan(span); }
    void blockComplete(const std::string& header, const std::vector<sfz::Opcode>& opcodes) override
    {
        require(sfz::text::isIdentifier(header));
        const sfz::HeaderScope scope = scopeOf(header);
        for (const sfz::Opcode& opcode : opcodes)
        {
            require(sfz::text::isIdentifier(opcode.name));
            const sfz::Opcode canonical = opcode.withCanonicalName(scope);
            (void)sfz::namePattern(canonical.name);
            readValue(canonical);
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Unknown enumeration texts write a line each; the fuzzer needs none of them.
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    CheckingListener listener;
    sfz::Parser parser;
    parser.setListener(&listener);
    // Relative #include paths resolve into a folder that does not exist.
    parser.readText("/nonexistent-tamsel-fuzz/instrument.sfz", text);
    return 0;
}
