# Run as a test: cmake -DROOT=<source root> -P CheckLayering.cmake
# Fails when an include runs against the house's layering: the ground floor (platform/) includes nothing
# above it, the engine and the document code never include each other, inside the engine the storage
# (dbengine/storage/) stands below the query layer (dbengine/query/) and includes nothing of it, and the
# libraries that a command-line program could use include no Qt header.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(faults "")
# check(<folders> <regex of a forbidden include line> <what the rule is>)
function(check dirs pattern rule)
  foreach(d ${dirs})
    file(GLOB_RECURSE sources "${ROOT}/${d}/*.h" "${ROOT}/${d}/*.cpp")
    foreach(f ${sources})
      file(STRINGS "${f}" hits REGEX "${pattern}")
      foreach(h ${hits})
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        string(STRIP "${h}" h)
        string(APPEND faults "${rel}: ${h}  (${rule})\n")
      endforeach()
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

check("platform" "^[ \t]*#[ \t]*include[ \t]*\"(dbengine|richtext|app)/"
      "platform/ is the ground floor and includes nothing above it")
check("dbengine" "^[ \t]*#[ \t]*include[ \t]*\"(richtext|app)/"
      "the engine includes neither the document code nor the application")
check("dbengine/storage" "^[ \t]*#[ \t]*include[ \t]*\"dbengine/query/"
      "dbengine/storage/ is below dbengine/query/ and includes nothing of it")
check("richtext" "^[ \t]*#[ \t]*include[ \t]*\"(dbengine|app)/"
      "the document code includes neither the engine nor the application")
check("platform/core;platform/dataset;platform/graphics;dbengine;richtext/model;richtext/formats;richtext/controls/core"
      "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>\"]*)[>\"]"
      "only platform/gui, richtext/controls/qt and app include Qt")

if(faults)
  message(FATAL_ERROR "Includes against the layering:\n${faults}")
endif()
message(STATUS "Layering: every include runs downhill")
