# Shared CMake helpers for every area of the tree.

# Adds an area only once it has a CMakeLists.txt, so the tree can grow one folder at a time.
macro(instruments_add_area dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endmacro()

# Our own code builds warning-clean with -Wall -Wextra.
function(instruments_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Translation units of one target that share almost everything compile as a few larger units.
option(INSTRUMENTS_UNITY_BUILD "Unity builds for test executables and code libraries" ON)
# Test code compiles at -O0, where a unit spends about half its time emitting the inline functions
# and templates it uses (GoogleTest's, the engine's, JUCE's): a batch emits them once for all its
# units, so a test program's units compile in batches of up to 64, every program in one. Two
# batches of 8 test units on JUCE cost about 25 CPU-s, the same 15 units as one about 14.
set(INSTRUMENTS_TEST_UNITY_BATCH 64 CACHE INTERNAL "")

# instruments_precompile_common(target [JSON] [TESTS])
# Precompiles the standard library and fmt (JSON: tao-json's values, their text and msgpack
# writers and the msgpack reader; TESTS: GoogleTest and GoogleMock) for a target whose units
# include them.
#
# The JSON text readers stay out (<tao/json.hpp> brings them all): their parser templates are
# instantiated in every unit that includes them, used or not, which costs about 2 CPU-s a unit
# at -O3 and 7 at -O0 even from a precompiled header. A unit that reads JSON text includes
# <tao/json/from_string.hpp> itself.
function(instruments_precompile_common target)
  cmake_parse_arguments(P "JSON;TESTS" "" "" ${ARGN})
  set(headers <algorithm> <array> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
              <optional> <string> <string_view> <tuple> <utility> <vector> <fmt/format.h>)
  if(P_JSON)
    list(APPEND headers <tao/json/value.hpp> <tao/json/stream.hpp> <tao/json/to_string.hpp>
                        <tao/json/msgpack/to_string.hpp> <tao/json/msgpack/from_string.hpp>
                        <tao/json/contrib/traits.hpp>)
  endif()
  if(P_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  instruments_pch_launcher(${target})
endfunction()

# instruments_pch_launcher(target)
# A target that builds a precompiled header compiles through ccache without its base_dir (see
# INSTRUMENTS_PCH_LAUNCHER in the top CMakeLists.txt).
function(instruments_pch_launcher target)
  if(INSTRUMENTS_PCH_LAUNCHER)
    set_target_properties(${target} PROPERTIES
      C_COMPILER_LAUNCHER "${INSTRUMENTS_PCH_LAUNCHER}"
      CXX_COMPILER_LAUNCHER "${INSTRUMENTS_PCH_LAUNCHER}")
  endif()
endfunction()

# instruments_unity_units(target ...)
# A library or program whose units share most of their headers and declare no clashing helpers
# compiles them in batches of 8, which parse the standard library's headers and emit its inline
# functions once for each batch rather than once for each unit.
function(instruments_unity_units)
  if(INSTRUMENTS_UNITY_BUILD)
    foreach(target ${ARGN})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endforeach()
  endif()
endfunction()

# instruments_batched_units(target PCH_FROM library)
# The units of `target` compile against the precompiled header a library builds with the same
# flags, in batches of 8. A program's units are compiled -fPIC like the library's rather than
# -fPIE: GCC refuses a header built for the other (-Winvalid-pch) and parses it in every unit
# instead, and code built -fPIC links into a position-independent executable as well.
function(instruments_batched_units target)
  cmake_parse_arguments(B "" "PCH_FROM" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${B_PCH_FROM})
  if(INSTRUMENTS_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Test programs link with gold where the toolchain has it, which links them in about half the CPU
# time of the default linker. The plug-ins, tools and benchmarks keep the default, so that what
# is measured is laid out as what is shipped.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold INSTRUMENTS_HAVE_GOLD)
function(instruments_test_linker target)
  if(INSTRUMENTS_HAVE_GOLD)
    target_link_options(${target} PRIVATE -fuse-ld=gold)
  endif()
endfunction()

# instruments_editor_code(TARGETS target ... [FRAME_SOURCES source ...])
# Editor code that runs on a gesture, a message or a layout pass (screens, panes, menus, dialogs,
# their decisions) and never on the audio thread compiles at -O1 in an optimised build, as JUCE's
# own modules do: such a unit costs about 1.7 times as much to compile at -O3, for code whose time
# goes into the toolkit's drawing. FRAME_SOURCES (of the targets, relative to the current folder)
# are the units whose own code runs on every frame or every point of a plot (waveforms, meters,
# response curves): they keep the build type's level and compile on their own.
function(instruments_editor_code)
  cmake_parse_arguments(E "" "" "TARGETS;FRAME_SOURCES" ${ARGN})
  foreach(target ${E_TARGETS})
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endforeach()
  if(E_FRAME_SOURCES)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    string(REGEX MATCH "-O[0-9sgz]|-Ofast" level "${CMAKE_CXX_FLAGS_${config}}")
    if(level)
      set_source_files_properties(${E_FRAME_SOURCES} PROPERTIES COMPILE_OPTIONS "${level}"
                                  SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# instruments_offline_code(TARGETS target ...)
# Code that never runs on the audio thread but still does real work (reading and writing
# documents and states, importing instruments, the messages' handlers, edits and their undo
# steps) compiles at -O2 in a release build instead of -O3: -O3 costs such a unit about a third
# more compile time, for unrolled and cloned loops that pay off only in the signal path. Without
# -ffast-math both levels give the same floating-point results, so what it reads and writes is
# byte for byte the same.
function(instruments_offline_code)
  cmake_parse_arguments(O "" "" "TARGETS" ${ARGN})
  foreach(target ${O_TARGETS})
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
  endforeach()
endfunction()

# instruments_test_pch(NAME name [LIBS ...] [OPTIMIZED] [JSON] [HEADERS ...])
# A small executable that only builds the precompiled header of test executables (see
# instruments_add_test) compiled with the same flags as theirs and linking the same LIBS, so that
# they reuse one header instead of each building its own. HEADERS adds the headers of LIBS that
# most of their units include (given as "dir/Header.h" or <dir/Header.h>). Does nothing when it
# exists already.
function(instruments_test_pch)
  cmake_parse_arguments(P "OPTIMIZED;JSON" "NAME" "LIBS;HEADERS" ${ARGN})
  if(NOT INSTRUMENTS_BUILD_TESTS OR TARGET ${P_NAME})
    return()
  endif()
  set(main "${CMAKE_BINARY_DIR}/test-pch/${P_NAME}.cpp")
  file(CONFIGURE OUTPUT "${main}" CONTENT "int main() { return 0; }\n")
  add_executable(${P_NAME} "${main}")
  instruments_warnings(${P_NAME})
  if(NOT P_OPTIMIZED)
    target_compile_options(${P_NAME} PRIVATE -O0)
  endif()
  if(P_JSON)
    instruments_precompile_common(${P_NAME} TESTS JSON)
  else()
    instruments_precompile_common(${P_NAME} TESTS)
  endif()
  if(P_HEADERS)
    target_precompile_headers(${P_NAME} PRIVATE ${P_HEADERS})
  endif()
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock)
  instruments_test_linker(${P_NAME})
endfunction()

# instruments_test_program(target)
# What every test program of the tree shares. ctest runs it through the test launcher
# (tools/test-support/launcher/), which ends whatever processes the program left behind once it
# has ended, so that a child that outlives its test never holds ctest open; and DISPLAY names no
# X server when its `main` starts, so that it reaches no user's screen (a program that needs
# windows starts a server of its own, see test_support/OwnXServer.h). Call it before the
# program's tests are added: they take the launcher from the target.
function(instruments_test_program target)
  target_link_libraries(${target} PRIVATE instruments_test_display)
  # CMake 3.29 names the property for launchers of tests; before it, the emulator property is
  # the one that add_test and gtest_discover_tests put in front of a program's command.
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_target_properties(${target} PROPERTIES TEST_LAUNCHER "${INSTRUMENTS_TEST_LAUNCHER}")
  else()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${INSTRUMENTS_TEST_LAUNCHER}")
  endif()
  add_dependencies(${target} instruments_test_launcher)
endfunction()

# instruments_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [OPTIMIZED] [JSON] [UNITY]
#                      [PCH_FROM pch-target | SHARED_PCH])
# One GoogleTest executable; its cases are listed to ctest when the tests run. Test code compiles
# without optimisation (the code under test keeps its own flags); OPTIMIZED keeps the build
# type's flags for tests that measure rendered audio or pin output bits. JSON precompiles
# tao-json too; UNITY compiles the units in batches (for units that declare no clashing helpers).
# PCH_FROM reuses the precompiled header of an instruments_test_pch target of the same flags;
# SHARED_PCH that of the flags built against GoogleTest alone (instruments_tests_pch[_optimized]
# [_json]), for tests whose libraries add no definitions or options the standard library, fmt or
# GoogleTest look at (else -Winvalid-pch tells). Without either the executable precompiles its own.
# COST gives ctest the program's cases as long ones to start first in a parallel run of a build
# folder that has no times of its own yet (ctest's own measurements replace it after a run).
function(instruments_add_test)
  cmake_parse_arguments(T "OPTIMIZED;JSON;UNITY;SHARED_PCH" "NAME;TIMEOUT;PCH_FROM;COST"
                        "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT INSTRUMENTS_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  instruments_warnings(${T_NAME})
  if(NOT T_OPTIMIZED)
    target_compile_options(${T_NAME} PRIVATE -O0)
  endif()
  if(T_SHARED_PCH)
    set(T_PCH_FROM instruments_tests_pch)
    set(flags "")
    if(T_OPTIMIZED)
      string(APPEND T_PCH_FROM "_optimized")
      list(APPEND flags OPTIMIZED)
    endif()
    if(T_JSON)
      string(APPEND T_PCH_FROM "_json")
      list(APPEND flags JSON)
    endif()
    instruments_test_pch(NAME ${T_PCH_FROM} ${flags})
  endif()
  if(T_PCH_FROM)
    target_precompile_headers(${T_NAME} REUSE_FROM ${T_PCH_FROM})
  elseif(T_JSON)
    instruments_precompile_common(${T_NAME} TESTS JSON)
  else()
    instruments_precompile_common(${T_NAME} TESTS)
  endif()
  if(INSTRUMENTS_UNITY_BUILD AND T_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${INSTRUMENTS_TEST_UNITY_BATCH})
    # A batch includes its units as headers, which GCC then warns about for every fixture in an
    # anonymous namespace.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  instruments_test_linker(${T_NAME})
  instruments_test_program(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # Sanitized code runs several times slower (the thread sanitizer up to 15 times on the long
  # rendering tests), so a limit meant for a plain build would stop a test that passes.
  if(INSTRUMENTS_SANITIZE OR INSTRUMENTS_SANITIZE_THREAD)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 6")
  endif()
  # Tests run with a home folder of their own in the build tree, so that what the plug-ins
  # create under the user's home (documents and settings folders) never lands in the real one.
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "INSTRUMENTS_PLUGIN_DIR=${INSTRUMENTS_PLUGIN_DIR}"
      ENVIRONMENT_MODIFICATION "HOME=set:${INSTRUMENTS_TEST_HOME}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  # Listing a test program's tests is part of every ctest run; a sanitizer build on a machine
  # whose every core is busy can take far longer than the default five seconds to start one.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ${props})
endfunction()

# instruments_add_benchmark(NAME name SOURCES ... [LIBS ...])
# Benchmarks are no part of `make build` or `make test`: the target `benchmarks` (`make benchmarks`)
# builds them all, and each builds on its own by its name.
function(instruments_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT INSTRUMENTS_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
  add_dependencies(benchmarks ${B_NAME})
  instruments_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# instruments_plugin_bundle(TARGET tgt NAME name [CLAP] [VST3])
# Turns a MODULE library into plug-in files under ${INSTRUMENTS_PLUGIN_DIR}:
#   CLAP: <name>.clap (the library itself)
#   VST3: <name>.vst3/Contents/x86_64-linux/<name>.so
# A library with both entries is built once and copied into the VST3 bundle.
# Only the entry symbols are exported.
function(instruments_plugin_bundle)
  cmake_parse_arguments(P "CLAP;VST3" "TARGET;NAME;OUTPUT_DIR" "" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR "${INSTRUMENTS_PLUGIN_DIR}")
  endif()
  set_target_properties(${P_TARGET} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${P_TARGET} PRIVATE -Wl,--no-undefined)
  set(bundle_so "${P_OUTPUT_DIR}/${P_NAME}.vst3/Contents/x86_64-linux/${P_NAME}.so")
  if(P_CLAP)
    set_target_properties(${P_TARGET} PROPERTIES
      OUTPUT_NAME "${P_NAME}" SUFFIX ".clap"
      LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}")
    if(P_VST3)
      add_custom_command(TARGET ${P_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${P_OUTPUT_DIR}/${P_NAME}.vst3/Contents/x86_64-linux"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${P_TARGET}>" "${bundle_so}")
    endif()
  elseif(P_VST3)
    set_target_properties(${P_TARGET} PROPERTIES
      OUTPUT_NAME "${P_NAME}" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}/${P_NAME}.vst3/Contents/x86_64-linux")
  endif()
endfunction()

# instruments_add_test_folders(PREFIX p LIBS ... [LABELS ...] [JSON] [JSON_FOLDERS folder ...]
#                              [OPTIMIZED folder ...] [UNITY] [UNITY_FOLDERS folder ...]
#                              [NO_UNITY_FOLDERS folder ...] [PCH_HEADERS header ...] [SHARED_PCH])
# Every sub-folder of the current folder that holds .cpp files becomes one test executable
# named <p>_<folder>_tests, so each area's tests build on their own. Folders named after
# OPTIMIZED keep the build type's optimisation. JSON precompiles tao-json for every folder,
# JSON_FOLDERS only for the folders named (those whose tests read or write JSON). UNITY builds
# every folder's tests in batches but those of NO_UNITY_FOLDERS, UNITY_FOLDERS only the folders
# named (whose units declare no clashing helpers). The executables of the same flags share one
# precompiled header (<p>_tests_pch[_optimized][_json]), built against LIBS, which also holds
# PCH_HEADERS (the headers of LIBS that most test units include); with SHARED_PCH they take the
# header built against GoogleTest alone instead (see instruments_add_test), for LIBS that add no
# definitions or options the standard library, fmt or GoogleTest look at.
function(instruments_add_test_folders)
  cmake_parse_arguments(F "JSON;UNITY;SHARED_PCH" "PREFIX"
                        "LIBS;LABELS;OPTIMIZED;JSON_FOLDERS;UNITY_FOLDERS;NO_UNITY_FOLDERS;PCH_HEADERS"
                        ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/*.cpp)
      if(srcs)
        string(REPLACE "-" "_" tname "${F_PREFIX}_${child}_tests")
        string(REPLACE "-" "_" pch "${F_PREFIX}_tests_pch")
        set(flags "")
        if(child IN_LIST F_OPTIMIZED)
          list(APPEND flags OPTIMIZED)
          string(APPEND pch "_optimized")
        endif()
        if(F_JSON OR child IN_LIST F_JSON_FOLDERS)
          list(APPEND flags JSON)
          string(APPEND pch "_json")
        endif()
        if(F_SHARED_PCH)
          set(pch_use SHARED_PCH)
        else()
          instruments_test_pch(NAME ${pch} LIBS ${F_LIBS} HEADERS ${F_PCH_HEADERS} ${flags})
          set(pch_use PCH_FROM ${pch})
        endif()
        if((F_UNITY AND NOT child IN_LIST F_NO_UNITY_FOLDERS) OR child IN_LIST F_UNITY_FOLDERS)
          list(APPEND flags UNITY)
        endif()
        instruments_add_test(NAME ${tname} SOURCES ${srcs} LIBS ${F_LIBS} LABELS ${F_LABELS}
                             ${pch_use} ${flags})
      endif()
    endif()
  endforeach()
endfunction()

# Fuzz targets. Each has one entry point (LLVMFuzzerTestOneInput) and a seed corpus folder.
#  - The fuzz build (INSTRUMENTS_FUZZ, Debian's clang; `make fuzz`) links it with libFuzzer,
#    ASan and UBSan as <name>_fuzzer; the target `fuzzers` builds them all.
#  - Every other build links the same entry point with tools/fuzz/ReplayMain.cpp as
#    <name>_replay, which ctest runs over the seed corpus and fixed mutations of it.
option(INSTRUMENTS_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(INSTRUMENTS_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

# instruments_add_fuzz_target(NAME name SOURCES ... CORPUS folder [LIBS ...])
function(instruments_add_fuzz_target)
  cmake_parse_arguments(Z "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(INSTRUMENTS_FUZZ)
    add_executable(${Z_NAME}_fuzzer ${Z_SOURCES})
    target_compile_options(${Z_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${Z_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${Z_NAME}_fuzzer PRIVATE ${Z_LIBS})
    set_target_properties(${Z_NAME}_fuzzer PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
    file(APPEND "${CMAKE_BINARY_DIR}/fuzzers.list" "${Z_NAME}_fuzzer ${Z_CORPUS}\n")
    add_dependencies(fuzzers ${Z_NAME}_fuzzer)
  elseif(INSTRUMENTS_BUILD_TESTS)
    # The replay driver compiles once for every replay executable.
    if(NOT TARGET instruments_fuzz_replay_main)
      add_library(instruments_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tools/fuzz/ReplayMain.cpp)
      instruments_warnings(instruments_fuzz_replay_main)
      instruments_offline_code(TARGETS instruments_fuzz_replay_main)
    endif()
    add_executable(${Z_NAME}_replay ${Z_SOURCES})
    instruments_warnings(${Z_NAME}_replay)
    # A replay reads its seed files once: its own units need no more than -O2.
    instruments_offline_code(TARGETS ${Z_NAME}_replay)
    target_link_libraries(${Z_NAME}_replay PRIVATE ${Z_LIBS} instruments_fuzz_replay_main)
    instruments_test_program(${Z_NAME}_replay)
    add_test(NAME ${Z_NAME}_corpus_replay COMMAND ${Z_NAME}_replay ${Z_CORPUS})
    set_tests_properties(${Z_NAME}_corpus_replay PROPERTIES
      ENVIRONMENT_MODIFICATION "HOME=set:${INSTRUMENTS_TEST_HOME}")
    set_tests_properties(${Z_NAME}_corpus_replay PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# instruments_check_link_order(TARGETS target... FILE file [FORBIDDEN target...]
#                              [FORBIDDEN_DIR regex])
# Fails the configuration when a target of the list links one of the list not declared before it,
# one of FORBIDDEN, or one whose source folder matches FORBIDDEN_DIR. The list is lowest first, as
# FILE declares it; call it deferred, once every directory has been read.
function(instruments_check_link_order)
  cmake_parse_arguments(C "" "FILE;FORBIDDEN_DIR" "TARGETS;FORBIDDEN" ${ARGN})
  set(below "")
  foreach(target ${C_TARGETS})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$|^EXECUTABLE$")
      continue()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${target} LINK_LIBRARIES)
      list(APPEND links ${own})
    endif()
    foreach(dep ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      set(above FALSE)
      if(dep IN_LIST C_FORBIDDEN)
        set(above TRUE)
      elseif(C_FORBIDDEN_DIR AND TARGET ${dep})
        get_target_property(dep_dir ${dep} SOURCE_DIR)
        if(dep_dir MATCHES "${C_FORBIDDEN_DIR}")
          set(above TRUE)
        endif()
      endif()
      if(above OR (dep IN_LIST C_TARGETS AND NOT dep IN_LIST below))
        message(FATAL_ERROR "${target} links ${dep}, which is not below it: a library links only the "
                            "libraries declared before it in ${C_FILE}")
      endif()
    endforeach()
    list(APPEND below ${target})
  endforeach()
endfunction()

# instruments_include_check(NAME test SETTINGS text [TARGETS target...])
# The test NAME runs cmake/CheckForbiddenIncludes.cmake over the SETTINGS text and, with a Ninja
# build, the recorded header dependencies of the objects of TARGETS (or of the objects SETTINGS
# names for each of its checks).
function(instruments_include_check)
  if(NOT INSTRUMENTS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 C "" "NAME;SETTINGS" "TARGETS")
  set(objects "")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(paths "")
    foreach(library ${C_TARGETS})
      list(APPEND paths "$<TARGET_OBJECTS:${library}>")
    endforeach()
    set(objects "set(NINJA [[${CMAKE_MAKE_PROGRAM}]])\nset(BUILD_DIR [[${CMAKE_BINARY_DIR}]])\nset(OBJECTS [[${paths}]])\n")
  endif()
  set(check "${CMAKE_CURRENT_BINARY_DIR}/${C_NAME}.cmake")
  file(GENERATE OUTPUT "${check}" CONTENT "${C_SETTINGS}${objects}")
  add_test(NAME ${C_NAME} COMMAND ${CMAKE_COMMAND} -DCHECK=${check}
                                  -P ${PROJECT_SOURCE_DIR}/cmake/CheckForbiddenIncludes.cmake)
endfunction()
