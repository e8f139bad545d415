# nuvo_library(NAME DIRS dir... [DEPS target...] [PRIVATE_DEPS target...])
# A static library of every .cpp in the given folders (found again on each
# build); an interface library while a folder is still empty. Headers live
# beside the sources; the folder's parent is on the include path, so code
# includes "backend/session.hpp", "capture/capture.hpp" and so on.
# DEPS are what the library's headers need, and so its users too;
# PRIVATE_DEPS only its sources.
function(nuvo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS;INCLUDES" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${ARG_INCLUDES})
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS AND sources)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# nuvo_tests(DIR dir LIBS target... [LABELS label...])
# One GoogleTest program per test_*.cpp in the folder.
function(nuvo_tests)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${ARG_DIR}/test_*.cpp)
  get_filename_component(prefix ${ARG_DIR} NAME)
  foreach(src IN LISTS found)
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} test_support GTest::gmock_main)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${prefix};${ARG_LABELS}" TIMEOUT 300)
  endforeach()
endfunction()

# nuvo_embed(target file NAMESPACE ns SYMBOL name): bytes of a file built in.
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
