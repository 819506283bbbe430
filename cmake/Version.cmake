# The one project version (project() in CMakeLists.txt) as a header, "Kelvane/Version.h", for the executables.
configure_file("${CMAKE_CURRENT_LIST_DIR}/Version.h.in" "${PROJECT_BINARY_DIR}/generated/Kelvane/Version.h" @ONLY)
add_library(kelvane_version INTERFACE)
target_include_directories(kelvane_version INTERFACE "$<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>")
