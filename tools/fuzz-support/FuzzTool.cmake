# brimlow_fuzz_tool(NAME <name> TARGET <source> SEED_EXT <.ext> [FIXTURES <folder> OPTIONS <bytes>])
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
  cmake_parse_arguments(F "" "NAME;TARGET;SEED_EXT;FIXTURES;OPTIONS" "" ${ARGN})
  set(support "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  if(PROJECT_NAME STREQUAL "Brimlow")
    add_executable(${F_NAME}-replay ${F_TARGET} "${support}/ReplayMain.cpp")
    target_include_directories(${F_NAME}-replay PRIVATE "${support}")
    target_link_libraries(${F_NAME}-replay PRIVATE brimlow_richtext brimlow_testing)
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
  set(flags -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS
       "${root}/platform/core/*.cpp" "${root}/platform/graphics/*.cpp" "${root}/richtext/*.cpp")
  string(REPLACE "-" "_" lib "${F_NAME}_lib")
  add_library(${lib} STATIC ${lib_sources})
  target_include_directories(${lib} PUBLIC "${root}")
  target_compile_options(${lib} PUBLIC ${flags} -fsanitize=fuzzer-no-link)
  target_link_options(${lib} PUBLIC -fsanitize=address,undefined)
  target_link_libraries(${lib} PUBLIC PkgConfig::ICU Threads::Threads)
  add_executable(${F_NAME} ${F_TARGET})
  target_include_directories(${F_NAME} PRIVATE "${support}")
  target_link_libraries(${F_NAME} PRIVATE ${lib})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
