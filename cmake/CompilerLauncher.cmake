# How compile commands are launched: through the compiler cache where it is installed, and (outside CI)
# through cmake/compile-launcher.sh, which makes a source compiled while one of its headers was edited
# compile again at the next build.
#
# The cache may reuse a result only when it has checked every header the compile read. The precompiled
# headers need its pch_defines and time_macros sloppiness (it cannot see macros or time stamps inside a
# precompiled header); its check of headers modified after the compile began stays on, so a header saved
# while a build runs never enters the cache under the wrong content.
#
# Ninja decides by modification times: an object whose compile read a header before the header was saved
# but finished after that looks newer than the header and is kept, so an incremental build links objects of
# two versions of one class. The launcher gives such an object its start time. CI builds a fresh clone
# that nobody edits, and skips that step.
set(_brimlow_ci OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(_brimlow_ci ON)
endif()
if(_brimlow_ci)
  set(_brimlow_guard_default OFF)
else()
  set(_brimlow_guard_default ON)
endif()
option(BRIMLOW_RECOMPILE_EDITED "Compile again a source whose headers were saved while it compiled" ${_brimlow_guard_default})
option(BRIMLOW_CCACHE "Compile through ccache where it is installed" ON)

set(_brimlow_launcher)
if(BRIMLOW_RECOMPILE_EDITED)
  find_program(BRIMLOW_BASH bash REQUIRED)
  list(APPEND _brimlow_launcher ${BRIMLOW_BASH} ${CMAKE_CURRENT_LIST_DIR}/compile-launcher.sh)
endif()
if(BRIMLOW_CCACHE)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    if(_brimlow_launcher)
      # The launcher exports leading NAME=VALUE arguments itself.
      list(APPEND _brimlow_launcher CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    else()
      list(APPEND _brimlow_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    endif()
  endif()
endif()
if(_brimlow_launcher)
  set(CMAKE_C_COMPILER_LAUNCHER ${_brimlow_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_brimlow_launcher})
endif()
