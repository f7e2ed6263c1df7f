# brimlow_fuzz_tool(NAME <name> TARGET <source> SEED_EXT <.ext> [FIXTURES <folder> OPTIONS <bytes>]
#                   [LIBRARY <project library>] [SOURCES <folders>...] [FILES <sources>...]
#                   [PACKAGES <find_package names>...])
#
# LIBRARY is the project library the target calls (default brimlow_richtext); SOURCES are the folders of
# the source tree compiled into the standalone build's library (default platform/core, platform/graphics,
# richtext/model and richtext/formats, the folders of brimlow_richtext), FILES single source files of
# other folders compiled into it too (in the project's build they come with LIBRARY), and PACKAGES what
# those sources link besides ICU.
#
# In the project's build (any compiler): <name>-replay, the target with the shared replay driver, which
# runs the target over files and folders (to reproduce a finding) and writes a seed corpus (--seeds
# DIR; FIXTURES: also every <.ext> file of that folder of the source tree behind each byte of OPTIONS).
#
# Standalone with clang (the folder configured on its own): the libFuzzer target <name>, the library
# code instrumented as well:
#   cmake -S tools/<name> -B build/<name> -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
#   cmake --build build/<name> -j3
#   build/sanitize/tools/<name>/<name>-replay --seeds build/<name>/corpus
#   build/<name>/<name> -max_total_time=600 -rss_limit_mb=2048 build/<name>/corpus
function(brimlow_fuzz_tool)
  cmake_parse_arguments(F "" "NAME;TARGET;SEED_EXT;FIXTURES;OPTIONS;LIBRARY" "SOURCES;FILES;PACKAGES" ${ARGN})
  set(support "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  if(NOT F_LIBRARY)
    set(F_LIBRARY brimlow_richtext)
  endif()
  if(NOT F_SOURCES)
    set(F_SOURCES platform/core platform/graphics richtext/model richtext/formats)
  endif()
  if(PROJECT_NAME STREQUAL "Brimlow")
    add_executable(${F_NAME}-replay ${F_TARGET} "${support}/ReplayMain.cpp")
    target_include_directories(${F_NAME}-replay PRIVATE "${support}")
    target_link_libraries(${F_NAME}-replay PRIVATE ${F_LIBRARY} brimlow_testing)
    target_compile_definitions(${F_NAME}-replay PRIVATE FUZZ_TOOL_NAME="${F_NAME}-replay" FUZZ_SEED_EXT="${F_SEED_EXT}")
    if(F_FIXTURES)
      target_compile_definitions(${F_NAME}-replay PRIVATE FUZZ_FIXTURES="${F_FIXTURES}" FUZZ_FIXTURE_OPTIONS=${F_OPTIONS})
    endif()
    brimlow_build_paths(${F_NAME}-replay)
    return()
  endif()

  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the libFuzzer target needs clang (-DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  get_filename_component(root "${support}/../.." ABSOLUTE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  find_package(Threads REQUIRED)
  set(packages)
  foreach(p ${F_PACKAGES})
    find_package(${p} REQUIRED)
    list(APPEND packages ${p}::${p})
  endforeach()
  # The library's own bounds checks of standard containers as well: an index past a vector's size but
  # inside its capacity is no address error, so the address sanitizer alone does not see it.
  set(flags -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -D_GLIBCXX_ASSERTIONS)
  set(globs)
  foreach(d ${F_SOURCES})
    list(APPEND globs "${root}/${d}/*.cpp")
  endforeach()
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS ${globs})
  foreach(f ${F_FILES})
    list(APPEND lib_sources "${root}/${f}")
  endforeach()
  string(REPLACE "-" "_" lib "${F_NAME}_lib")
  add_library(${lib} STATIC ${lib_sources})
  target_include_directories(${lib} PUBLIC "${root}")
  target_compile_options(${lib} PUBLIC ${flags} -fsanitize=fuzzer-no-link)
  target_link_options(${lib} PUBLIC -fsanitize=address,undefined)
  target_link_libraries(${lib} PUBLIC PkgConfig::ICU Threads::Threads ${packages})
  add_executable(${F_NAME} ${F_TARGET})
  target_include_directories(${F_NAME} PRIVATE "${support}")
  target_link_libraries(${F_NAME} PRIVATE ${lib})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
