# The tools and the launcher (install component "Tools") and their Debian package: `cpack -G DEB` in the build
# directory makes kelvane_<version>_<arch>.deb, installing under /usr:
#   /usr/bin/kelvane-launcher, /usr/bin/kelvane-pack, /usr/bin/kelvane-cdn
#   /usr/share/kelvane/Resources   the launcher's built-in resources (its default when none lie beside it)
include(GNUInstallDirs)

set(KELVANE_EXECUTABLES kelvane-launcher kelvane-pack kelvane-cdn)
install(TARGETS ${KELVANE_EXECUTABLES} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Tools)
# Without the development static key of this checkout: a shipped launcher carries no secret everybody has. A game
# built with `kelvane-pack game` brings its own (the project's keys/StaticSecretKey.bytes) into its resources.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/App/Resources/" DESTINATION "${CMAKE_INSTALL_DATADIR}/kelvane/Resources"
        COMPONENT Tools PATTERN "StaticSecretKey.bytes" EXCLUDE)

# Everything `cmake --install` and cpack take, without the tests and benchmarks.
add_custom_target(installables)
add_dependencies(installables ${KELVANE_EXECUTABLES} pellix_core kelvane_async zeltra kelvane_net kelvane_packages
                 kelvane_interpreter kelvane_shadrel kelvane_runtime)

set(CPACK_PACKAGE_NAME "kelvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kelvane launcher and publishing tools (kelvane-pack, kelvane-cdn)")
set(CPACK_PACKAGE_CONTACT "Kelvane maintainers <kelvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)  # the dynamic symbol table stays, so logged stack traces still name functions
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "kelvane")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
