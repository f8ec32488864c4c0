# Writes OUTPUT, a unit that holds every file of FILES (paths relative to ROOT) as bytes keyed by
# that relative path, and every entry "key=absolute path" of KEYED under its key, for
# nxa::jucegui::resources::find.
set(body "")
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
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char r${i}[] = {${bytes}};\n")
  string(APPEND table "    {\"${key}\", {r${i}, sizeof(r${i})}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the resource files; do not edit.
#include \"nxa/jucegui/components/EmbeddedResources.h\"

#include <algorithm>
#include <iterator>
#include <utility>

namespace nxa::jucegui::resources
{
namespace
{
${body}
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
