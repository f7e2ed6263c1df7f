# Shared compile settings for every target of the project.
add_library(brimlow_settings INTERFACE)
target_compile_options(brimlow_settings INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict false positives inside std::basic_string when optimising ("x" + std::move(s));
# the warning is unreliable in that release, so it is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(brimlow_settings INTERFACE -Wno-restrict)
endif()
target_compile_definitions(brimlow_settings INTERFACE $<$<CONFIG:Debug>:BRIMLOW_DEBUG=1>)

if(BRIMLOW_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(brimlow_settings INTERFACE ${_san})
  target_link_options(brimlow_settings INTERFACE ${_san})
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
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE brimlow_settings ${A_DEPS})
    brimlow_include_root(${name} INTERFACE ${A_DIRS})
  endif()
endfunction()

# brimlow_test_suite(NAME DIRS dir... DEPS target... [OWN_MAIN])
# One GoogleTest executable per library, made of every .cpp below tests/<dir>. Its include root holds
# tests/ (suites may share support headers) and, through brimlow_testing, testing/ (test support that
# benchmarks use too).
# OWN_MAIN: the suite brings its own main() (for global test environments).
function(brimlow_test_suite name)
  cmake_parse_arguments(A "OWN_MAIN" "" "DIRS;DEPS" ${ARGN})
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
  if(TARGET brimlow_testing)
    target_link_libraries(${name} PRIVATE brimlow_testing)
  endif()
  brimlow_include_root(${name} PRIVATE tests)
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  _brimlow_precompile(${name} TESTS DEPS ${A_DEPS})
  target_compile_definitions(${name} PRIVATE
    BRIMLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BRIMLOW_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
