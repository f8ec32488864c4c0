# Writes OUTPUT, a unit that holds the table of every file of FILES (paths relative to ROOT)
# keyed by that relative path, and of every entry "key=absolute path" of KEYED under its key,
# for nxa::jucegui::resources::find; and OUTPUT_ASM, the assembler source that builds the files'
# bytes in (.incbin), so that the compiler never parses megabytes of fonts as an array of numbers.
# The symbols are hidden: a plug-in exports none of them.
set(asm "")
set(declarations "")
set(table "")
set(i 0)
set(entries "")
foreach(rel ${FILES})
  list(APPEND entries "${rel}=${ROOT}/${rel}")
endforeach()
list(APPEND entries ${KEYED})
foreach(entry ${entries})
  string(FIND "${entry}" "=" bar)
  string(SUBSTRING "${entry}" 0 ${bar} key)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(SIZE "${path}" size)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  set(symbol nxa_jucegui_resource_${i})
  string(APPEND asm "    .globl ${symbol}\n    .hidden ${symbol}\n    .type ${symbol}, @object\n"
                    "    .size ${symbol}, ${size}\n${symbol}:\n    .incbin \"${quoted}\"\n")
  string(APPEND declarations "extern const unsigned char ${symbol}[];\n")
  string(APPEND table "    {\"${key}\", {${symbol}, ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT_ASM}.tmp" "/* Generated from the resource files; do not edit. */
    .section .rodata.nxa_jucegui_resources, \"a\", @progbits
${asm}    .section .note.GNU-stack, \"\", @progbits
")
file(WRITE "${OUTPUT}.tmp" "// Generated from the resource files; do not edit.
#include \"nxa/jucegui/components/EmbeddedResources.h\"

#include <algorithm>
#include <iterator>
#include <utility>

// The bytes, built in by the assembler source generated beside this file.
extern \"C\"
{
#pragma GCC visibility push(hidden)
${declarations}#pragma GCC visibility pop
}

namespace nxa::jucegui::resources
{
namespace
{
const std::pair<std::string_view, std::span<const unsigned char>> table[] = {
${table}};
} // namespace

std::optional<std::span<const unsigned char>> find(std::string_view path)
{
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [&](const auto& e) { return e.first == path; });
    if (it == std::end(table))
        return std::nullopt;
    return it->second;
}
} // namespace nxa::jucegui::resources
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT_ASM}.tmp" "${OUTPUT_ASM}")
