// What the SFZ parser tells its listener while it reads a text: the start and end of the parse,
// each header and opcode as it is read, each error and warning with the span of text it is
// about, and each finished block (a header with the opcodes written under it).
#pragma once

#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/Reader.h"

#include <string>
#include <vector>

namespace sfz
{
/// Every operation does nothing unless a listener gives it a body. Listeners are not owned or
/// deleted through this interface.
class ParserListener
{
  public:
    virtual void beginParse() {}
    virtual void endParse() {}
    virtual void headerFound(const TextSpan& /*span*/, const std::string& /*header*/) {}
    virtual void opcodeFound(const TextSpan& /*nameSpan*/, const TextSpan& /*valueSpan*/,
                             const std::string& /*name*/, const std::string& /*value*/)
    {
    }
    virtual void reportError(const TextSpan& /*span*/, const std::string& /*message*/) {}
    virtual void reportWarning(const TextSpan& /*span*/, const std::string& /*message*/) {}
    /// A header and the opcodes read under it, in order.
    virtual void blockComplete(const std::string& /*header*/,
                               const std::vector<Opcode>& /*opcodes*/)
    {
    }

  protected:
    ~ParserListener() = default;
};
} // namespace sfz
