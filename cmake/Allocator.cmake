# The process-wide allocator: every executable of the build (the launcher, the tools, the tests and the benchmarks)
# links mimalloc, which takes over malloc/free and operator new/delete for the whole process. Many small strings (a
# Pellix string list, JSON documents, manifests) are where it pays; in bench/pellix every peer runs on it too.
#
# Off under the sanitizers and the fuzzers: their runtimes replace the allocator themselves.
include(CMakeDependentOption)
cmake_dependent_option(KELVANE_MIMALLOC "Link every executable with mimalloc" ON
                       "NOT KELVANE_SANITIZE;NOT KELVANE_TSAN;NOT KELVANE_FUZZ" OFF)

if(KELVANE_MIMALLOC)
  find_package(mimalloc 2 REQUIRED)
  # Linked even though no object names one of its symbols: it replaces the C library's allocator by being loaded.
  set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
  set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED_SUPPORTED TRUE)
endif()

# kelvane_link_allocator(<directory>)
# Links the allocator into every executable defined in the directory and below it (called once, at the end of the
# top-level list, so that no executable is missed).
function(kelvane_link_allocator dir)
  if(NOT KELVANE_MIMALLOC)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:NO_AS_NEEDED,mimalloc>")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kelvane_link_allocator("${subdirectory}")
  endforeach()
endfunction()
