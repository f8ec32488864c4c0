# Writes a C++ source holding every file below ASSET_ROOT as bytes, keyed by its path
# "<ASSET_PREFIX>/<relative path>" (folders kept, so two assets may share a file name).
#   cmake -DASSET_ROOT=dir -DASSET_PREFIX=name -DOUTPUT=file.cpp -DNAMESPACE=ns -P EmbedAssets.cmake
# The source defines `ns::builtInAssets()`, a span of {path, bytes, size} sorted by path.
file(GLOB_RECURSE files RELATIVE "${ASSET_ROOT}" "${ASSET_ROOT}/*")
list(SORT files)
set(body "")
set(table "")
set(n 0)
foreach(f ${files})
  file(READ "${ASSET_ROOT}/${f}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char asset${n}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${ASSET_PREFIX}/${f}\", asset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(content "// Generated from ${ASSET_PREFIX}/ by cmake/EmbedAssets.cmake; do not edit.
#include <cstddef>
#include <span>

#include \"EmbeddedAssets.h\"

namespace ${NAMESPACE}
{
namespace
{
${body}
const EmbeddedAsset assets[] = {
${table}    {nullptr, nullptr, 0}};
} // namespace

std::span<const EmbeddedAsset> builtInAssets()
{
    return {assets, ${n}};
}
} // namespace ${NAMESPACE}
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
