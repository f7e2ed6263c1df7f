# Shared compile settings for every target of the project.
add_library(brimlow_settings INTERFACE)
target_compile_options(brimlow_settings INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict false positives inside std::basic_string when optimising ("x" + std::move(s));
# the warning is unreliable in that release, so it is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(brimlow_settings INTERFACE -Wno-restrict)
endif()
target_compile_definitions(brimlow_settings INTERFACE $<$<CONFIG:Debug>:BRIMLOW_DEBUG=1>)

# The many test, tool and benchmark programs link large static libraries (larger still with sanitizers):
# a faster linker, where installed, shortens every build that relinks them.
option(BRIMLOW_FAST_LINKER "Link with lld when it is installed" ON)
if(BRIMLOW_FAST_LINKER)
  find_program(BRIMLOW_LLD ld.lld)
  if(BRIMLOW_LLD)
    target_link_options(brimlow_settings INTERFACE -fuse-ld=lld)
  endif()
endif()

if(BRIMLOW_SANITIZE)
  # The code under test (libraries, the program, tools) is compiled with both sanitizers. A target whose
  # BRIMLOW_SANITIZE_CODE property is "address" (the test suites and their helper programs, see
  # brimlow_test_programs) keeps AddressSanitizer only: the undefined-behaviour checks double the compile
  # time of test sources full of assertion macros, and the code they test keeps them. "none" (the
  # benchmark programs, which a sanitizer tree only builds to keep them building) compiles plain code.
  # Every program links both runtimes, which the libraries need.
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(_san_code "$<TARGET_PROPERTY:BRIMLOW_SANITIZE_CODE>")
  target_compile_options(brimlow_settings INTERFACE
    "$<$<STREQUAL:${_san_code},>:-fsanitize=address$<COMMA>undefined;-fno-sanitize-recover=all>"
    "$<$<STREQUAL:${_san_code},address>:-fsanitize=address>"
    -fno-omit-frame-pointer)
  target_link_options(brimlow_settings INTERFACE ${_san})
  # Each test runs in a process of its own and the tests start helper programs again and again. A
  # position-independent sanitized program makes the loader apply about two million relative relocations
  # at every start (half the CPU of a test that does nothing); a position-dependent one has them resolved
  # at link time. Release builds keep position-independent programs.
  target_link_options(brimlow_settings INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Whether any of the given targets, or what they link publicly, is Qt Widgets (walks the link interface).
function(_brimlow_links_qt_widgets out)
  set(seen)
  set(todo ${ARGN})
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Qt6::Widgets")
      set(found TRUE)
      break()
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Precompiled headers: the Qt headers that nearly every Qt source includes, and (for test suites) the test
# framework's. Parsing them once per target instead of once per source shortens cold builds.
set(BRIMLOW_QT_PCH <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtGui/QColor> <QtGui/QFont>
    <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QApplication>)
function(_brimlow_precompile name)
  cmake_parse_arguments(A "TESTS" "" "DEPS" ${ARGN})
  set(headers)
  if(A_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  _brimlow_links_qt_widgets(qt ${name} ${A_DEPS})
  if(qt)
    list(APPEND headers ${BRIMLOW_QT_PCH})
  endif()
  if(headers)
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
endfunction()

# Unity builds for the libraries and the test executables: their sources are compiled in batches of
# BRIMLOW_UNITY_BATCH files, one translation unit per batch, so that the inline code of the headers they
# share (the standard library's, the test framework's, our own) is compiled and instrumented once per batch
# instead of once per file (most of a source's compile time under the sanitizers).
# File-local names of the sources of one target must therefore differ (test files keep their helpers in a
# namespace named after the file); a source that cannot share a translation unit is listed with
# brimlow_own_translation_unit(). BRIMLOW_UNITY=OFF compiles every file alone (that build also shows a source
# that misses an include another file of its batch brought in, and rebuilds less after a one-file edit).
option(BRIMLOW_UNITY "Compile library and test sources in batches (unity build)" ON)
set(BRIMLOW_UNITY_BATCH 8 CACHE STRING "Sources per translation unit in a unity build")
function(_brimlow_unity name)
  if(BRIMLOW_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BRIMLOW_UNITY_BATCH})
  endif()
endfunction()

# brimlow_own_translation_unit(file...)
# Keeps the given sources (relative to the calling CMakeLists.txt) out of the unity batches: for a file
# whose file-local names or macros would clash with those of the other sources of its target. Call it in the
# CMakeLists.txt that creates the target.
function(brimlow_own_translation_unit)
  foreach(f ${ARGN})
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_source_files_properties("${abs}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# brimlow_include_root(TARGET PUBLIC|PRIVATE|INTERFACE dir...)
# Gives the target an include root of its own that holds only the given folders (relative to the source
# root, reached through symbolic links), so that "#include "dbengine/storage/ABSPage.h"" finds a file
# only where the rules of ARCHITECTURE.md allow it: a library sees its own folders and those of the
# libraries it links; an include across the rules fails the build.
function(brimlow_include_root target visibility)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  foreach(d ${ARGN})
    set(link "${root}/${d}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT IS_SYMLINK "${link}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${d}" "${link}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${visibility} "${root}")
endfunction()

# brimlow_library(NAME DIRS dir... [DEPS target...])
# A static library made of every .cpp/.h below the given folders (relative to the source root), with
# those folders as its include root; a folder of headers only gives an interface library.
function(brimlow_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  set(cpps)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${d}/*.cpp" "${PROJECT_SOURCE_DIR}/${d}/*.h")
    file(GLOB_RECURSE c CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND srcs ${s})
    list(APPEND cpps ${c})
  endforeach()
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC brimlow_settings ${A_DEPS})
    brimlow_include_root(${name} PUBLIC ${A_DIRS})
    _brimlow_precompile(${name} DEPS ${A_DEPS})
    _brimlow_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE brimlow_settings ${A_DEPS})
    brimlow_include_root(${name} INTERFACE ${A_DIRS})
  endif()
endfunction()

# brimlow_build_paths(TARGET [KEY HELPER_TARGET]...)
# Defines testing/BuildPaths.h for the target in one generated source: the source and build trees and the
# helper programs by key (a helper target that does not exist answers ""). The target builds after its helpers.
function(brimlow_build_paths target)
  set(cases "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs key helper)
    if(TARGET ${helper})
      string(APPEND cases "    if (key == \"${key}\") return \"$<TARGET_FILE:${helper}>\";\n")
      add_dependencies(${target} ${helper})
    endif()
  endwhile()
  set(out "${CMAKE_BINARY_DIR}/build-paths/${target}.cpp")
  file(GENERATE OUTPUT "${out}" CONTENT "// Generated by cmake (brimlow_build_paths) for ${target}.
#include \"testing/BuildPaths.h\"

namespace brimlow::testing {

std::string SourceDir() { return \"${PROJECT_SOURCE_DIR}\"; }

std::string TestBinaryDir() { return \"${CMAKE_BINARY_DIR}\"; }

std::string HelperProgram(std::string_view key) {
${cases}    (void)key;
    return {};
}

} // namespace brimlow::testing
")
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE brimlow_testing)
endfunction()

# Under the sanitizers most of a test source's compile time is the optimiser working on the expanded
# assertion macros and fixtures; the code under test lives in the libraries, which keep the build's level.
option(BRIMLOW_UNOPTIMIZED_TEST_SOURCES "In sanitizer builds, compile the test programs' own sources with -O0" ON)

# brimlow_test_suite(NAME DIRS dir... DEPS target... [OWN_MAIN] [HELPERS KEY TARGET...])
# One GoogleTest executable per library, made of every .cpp below tests/<dir>. Its include root holds
# tests/ (suites may share support headers) and, through brimlow_testing, testing/ (test support that
# benchmarks use too).
# OWN_MAIN: the suite brings its own main() (for global test environments).
# HELPERS KEY TARGET...: helper programs the tests spawn, found through HelperProgram(KEY) (testing/BuildPaths.h).
function(brimlow_test_suite name)
  cmake_parse_arguments(A "OWN_MAIN" "" "DIRS;DEPS;HELPERS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${d}/*.cpp")
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE brimlow_settings ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  # GCC 12 reports impossible memcpy bounds in std::u16string assignments once the optimizer inlines them
  # across a test batch, and loads on paths a bounds check has already thrown from (false positives of
  # that compiler's string-overflow, string-overread and array-bounds analyses in optimized builds).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
  if(TARGET brimlow_testing)
    target_link_libraries(${name} PRIVATE brimlow_testing)
  endif()
  brimlow_include_root(${name} PRIVATE tests)
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  _brimlow_precompile(${name} TESTS DEPS ${A_DEPS})
  _brimlow_unity(${name})
  brimlow_build_paths(${name} ${A_HELPERS})
  brimlow_test_programs(${name})
  if(BRIMLOW_TEST_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
  else()
    _brimlow_discover_test_suites(${name} "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# One CTest test per test suite of a GoogleTest program (cmake/TestSuites.cmake, run when CTest starts and
# the program is newer than its list). With BRIMLOW_TEST_PER_CASE every test is a CTest test of its own.
option(BRIMLOW_TEST_PER_CASE "One CTest test (and process) per test case instead of one per test suite" OFF)
function(_brimlow_discover_test_suites target env)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "if(EXISTS \"$<TARGET_FILE:${target}>\")
  if(NOT EXISTS \"${base}_tests.cmake\" OR NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\"
     OR \"${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake\" IS_NEWER_THAN \"${base}_tests.cmake\")
    set(EXE \"$<TARGET_FILE:${target}>\")
    set(OUT \"${base}_tests.cmake\")
    set(ENV \"${env}\")
    set(WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake\")
  endif()
  include(\"${base}_tests.cmake\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# brimlow_test_programs(target...)
# Test programs (suites, the helper programs they start, screenshot programs): in a sanitizer tree their
# own sources keep AddressSanitizer only and are not optimised (see BRIMLOW_SANITIZE above).
function(brimlow_test_programs)
  if(BRIMLOW_SANITIZE)
    set_target_properties(${ARGN} PROPERTIES BRIMLOW_SANITIZE_CODE address)
    if(BRIMLOW_UNOPTIMIZED_TEST_SOURCES)
      foreach(t ${ARGN})
        target_compile_options(${t} PRIVATE -O0)
      endforeach()
    endif()
  endif()
endfunction()

# brimlow_bench_programs(target...)
# Benchmark programs: a sanitizer tree builds them only to keep them building, as plain unoptimised code
# without debug information (they link the sanitized libraries).
function(brimlow_bench_programs)
  if(BRIMLOW_SANITIZE)
    set_target_properties(${ARGN} PROPERTIES BRIMLOW_SANITIZE_CODE none)
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE -O0 -g0)
    endforeach()
  endif()
endfunction()

# All targets made in a folder and the folders below it.
function(brimlow_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    brimlow_targets_below("${d}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
