# Shared build settings for Kelvane's own targets.

if(KELVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KELVANE_FUZZ)
  # Libraries get coverage instrumentation; fuzz targets link the fuzzer driver themselves.
  # Clang 14's function check cannot be emitted for a coroutine's split parts ("Cannot represent a difference
  # across sections"); the other undefined-behaviour checks stay.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our code only (third-party headers come in as SYSTEM includes).
function(kelvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  if(KELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Include roots. Every path stays the one in the tree (#include "Platform/Net/HttpClient.h"), but no target
# includes from the tree itself: each library publishes a root of its own in the build tree, holding one symbolic
# link at the library's path to the library's directory. A target sees the roots of what it links (through PUBLIC
# links) and no others, so an include of a library it does not link fails to compile.
set(KELVANE_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include-roots")

# kelvane_include_root(<out> <root> <directory>...)
# Stages each <directory> of the tree into the root <root> at its path in the tree; <out> is the root.
function(kelvane_include_root out root)
  foreach(dir IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    string(REGEX REPLACE "/$" "" dir "${dir}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
    if(rel STREQUAL "" OR rel MATCHES "^\\.\\.")
      message(FATAL_ERROR "kelvane_include_root: ${dir} is not a directory inside the tree")
    endif()
    get_filename_component(parent "${KELVANE_INCLUDE_ROOTS}/${root}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${dir}" "${KELVANE_INCLUDE_ROOTS}/${root}/${rel}" SYMBOLIC)
  endforeach()
  set(${out} "${KELVANE_INCLUDE_ROOTS}/${root}" PARENT_SCOPE)
endfunction()

# kelvane_private_roots(<target> <directory>...)
# A target that is no library (an executable, a fuzz target compiling library sources directly) sees exactly
# these directories of the tree.
function(kelvane_private_roots target)
  kelvane_include_root(root ${target} ${ARGN})
  target_include_directories(${target} PRIVATE "${root}")
endfunction()

# kelvane_library(<name> [DEPS <targets>...])
# One static library from every .cpp in the calling directory and its subdirectories. Headers sit beside the
# sources and are included by their path in the tree, e.g. #include "Platform/Zeltra/Objects/GameObject.h", by
# the library and by the targets that link it (its include root).
function(kelvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  kelvane_include_root(root ${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${root}>" "$<INSTALL_INTERFACE:include>")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    kelvane_warnings(${name})
  else()
    add_library(${name} INTERFACE ${headers})
    target_include_directories(${name} INTERFACE "$<BUILD_INTERFACE:${root}>" "$<INSTALL_INTERFACE:include>")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kelvane_test(<name> [DEPS <targets>...] [LABELS <labels>...])
# One GoogleTest executable from every .cpp in the calling directory, registered with CTest.
function(kelvane_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  # Tests include their own headers and the header-only helpers by their path under tests/.
  kelvane_include_root(tests_root tests "${PROJECT_SOURCE_DIR}/tests")
  target_include_directories(${name} PRIVATE "${tests_root}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(KELVANE_TSAN)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/Support/TsanSuppressions.cpp")
  endif()
  kelvane_warnings(${name})
  # Persistent data (preferences, the player log) goes to the build tree, never the user's home. No display: a
  # launcher run by a test picks the terminal or headless front end even on a developer's desktop (the window's
  # tests start their own X server).
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ${labels} ENVIRONMENT "KELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                  ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=set:${CMAKE_BINARY_DIR}/test-data"
                                                           "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:")
endfunction()

# Adds every subdirectory of the calling directory that has a CMakeLists.txt.
function(kelvane_add_subdirectories)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(dir IN LISTS entries)
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()
