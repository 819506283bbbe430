# `cmake --install`: public headers, static libraries and the CMake package "Kelvane" with two components:
#   Pellix   Kelvane::Pellix (the serializer; the standard library only), also described by pellix.pc
#   Runtime  Kelvane::Runtime and the platform libraries beneath it (Kelvane::Errors, ::Async, ::Zeltra, ::Net, ::Packages,
#            ::Interpreter, ::Shadrel), their third-party dependencies found by the package itself.
# The executables and the launcher's built-in resources belong to the install component "Tools" (Packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KELVANE_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kelvane")

# kelvane_public_headers(<out> <library directory>)
# The headers of a library that install: all but those under Internal/, plus the library's own Internal headers
# that those include (its templates need them). Another library's Internal headers are never added.
function(kelvane_public_headers out dir)
  file(GLOB_RECURSE own RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${dir}/*.h")
  set(public ${own})
  list(FILTER public EXCLUDE REGEX "(^|/)Internal/")
  set(pending ${public})
  while(pending)
    list(POP_FRONT pending header)
    file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(included IN_LIST own AND NOT included IN_LIST public)
        list(APPEND public "${included}")
        list(APPEND pending "${included}")
      endif()
    endforeach()
  endwhile()
  set(${out} ${public} PARENT_SCOPE)
endfunction()

# kelvane_install_library(<target> <exported name> <component>)
function(kelvane_install_library target name component)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_features(${target} INTERFACE cxx_std_20)
  else()
    target_compile_features(${target} PUBLIC cxx_std_20)
  endif()
  install(TARGETS ${target} EXPORT Kelvane${component}Targets
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
  get_target_property(dir ${target} SOURCE_DIR)
  kelvane_public_headers(headers "${dir}")
  foreach(header IN LISTS headers)
    get_filename_component(subdir "${header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${subdir}"
            COMPONENT Development)
  endforeach()
endfunction()

kelvane_install_library(pellix_core Pellix Pellix)
set(KELVANE_RUNTIME_LIBRARIES
    kelvane_errors Errors kelvane_async Async zeltra Zeltra kelvane_net Net kelvane_packages Packages kelvane_interpreter Interpreter
    kelvane_shadrel Shadrel kelvane_runtime Runtime)
while(KELVANE_RUNTIME_LIBRARIES)
  list(POP_FRONT KELVANE_RUNTIME_LIBRARIES target name)
  kelvane_install_library(${target} ${name} Runtime)
endwhile()

foreach(component IN ITEMS Pellix Runtime)
  install(EXPORT Kelvane${component}Targets NAMESPACE Kelvane:: DESTINATION "${KELVANE_CMAKE_INSTALL_DIR}"
          COMPONENT Development)
endforeach()
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/KelvaneConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/KelvaneConfig.cmake"
                              INSTALL_DESTINATION "${KELVANE_CMAKE_INSTALL_DIR}")
# A request for 0.1 accepts 0.1.x: before 1.0 a new minor version may break its users.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/KelvaneConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/KelvaneConfig.cmake" "${PROJECT_BINARY_DIR}/KelvaneConfigVersion.cmake"
        DESTINATION "${KELVANE_CMAKE_INSTALL_DIR}" COMPONENT Development)

# Relocatable: the prefix is found from where pellix.pc lies.
file(RELATIVE_PATH PELLIX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" PELLIX_PC_TO_PREFIX "${PELLIX_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/pellix.pc.in" "${PROJECT_BINARY_DIR}/pellix.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/pellix.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT Development)
