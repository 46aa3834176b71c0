# Installing Pizora (cmake --install) and its Debian package (cpack -G DEB in a Release tree).
# Each program's CMakeLists.txt installs the program and its manual page; this file installs what
# belongs to the whole (the desktop entry, the README, docs/ and the licence) and sets up CPack.
include(GNUInstallDirs)
# The Windows build is shipped as a zip of its programs, not installed; cmake/windows_zip.cmake.
if(WIN32)
  # -O2 as on Linux, where the tests check every digit; GCC 12's false -Wrestrict warnings at -O3
  # come with the MinGW compiler too.
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  function(pizora_install_manual_page name)
  endfunction()
  return()
endif()
# The documentation goes in DATAROOTDIR/doc/pizora, under the package's name rather than the
# project's "Pizora", unless CMAKE_INSTALL_DOCDIR is given.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pizora)
  GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_DOCDIR CMAKE_INSTALL_DOCDIR DOCDIR)
endif()

# Release builds are the ones that get packaged: built the way Debian builds its own programs
# (fortified string functions, stack protector, read-only relocations bound at start), which
# lintian checks for. Only there, so the test and sanitizer trees keep their flags (and so their
# objects), and _FORTIFY_SOURCE, which needs the optimiser, never meets a Debug build.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT PIZORA_SANITIZE AND NOT PIZORA_FUZZ)
  # -O2, Debian's level and the test tree's (RelWithDebInfo), whose runs check every digit and
  # pixel, rather than CMake's -O3, at which GCC 12 also warns falsely about std::string copies.
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Directories created by the install are 0755 whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# pizora_install_manual_page(NAME): packaging/man/NAME.1.in with the project's version filled in,
# compressed as Debian wants manual pages (gzip -9n: no name or time stamp, so the same bytes
# every build), installed in man1. Without gzip the page is installed as it is.
find_program(PIZORA_GZIP gzip)
function(pizora_install_manual_page name)
  set(page ${PROJECT_BINARY_DIR}/generated/man/${name}.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${name}.1.in ${page} @ONLY)
  if(PIZORA_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/generated/man/gz/${name}.1.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/man/gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/generated/man/gz/${name}.1
      COMMAND ${PIZORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/generated/man/gz/${name}.1
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}(1)"
      VERBATIM)
    add_custom_target(${name}_manual_page ALL DEPENDS ${compressed})
    set(page ${compressed})
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/pizora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links to, in docs/ beside it as in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/analyser.md ${PROJECT_SOURCE_DIR}/docs/batch.md
              ${PROJECT_SOURCE_DIR}/docs/filter.md
              ${PROJECT_SOURCE_DIR}/docs/fuzzing.md
              ${PROJECT_SOURCE_DIR}/docs/keys.md ${PROJECT_SOURCE_DIR}/docs/sweeps.md
              ${PROJECT_SOURCE_DIR}/docs/testing.md ${PROJECT_SOURCE_DIR}/docs/windows.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# What only the Debian package carries: its copyright file and changelog, as Debian policy puts
# them, in a component that a plain cmake --install leaves out.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${PROJECT_BINARY_DIR}/generated/debian/changelog @ONLY)
set(PIZORA_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/generated/debian/changelog)
if(PIZORA_GZIP)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/generated/debian/gz/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/debian/gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PIZORA_DEBIAN_CHANGELOG}
            ${PROJECT_BINARY_DIR}/generated/debian/gz/changelog
    COMMAND ${PIZORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/generated/debian/gz/changelog
    DEPENDS ${PIZORA_DEBIAN_CHANGELOG}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(pizora_debian_changelog ALL
                    DEPENDS ${PROJECT_BINARY_DIR}/generated/debian/gz/changelog.gz)
  set(PIZORA_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/generated/debian/gz/changelog.gz)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PIZORA_DEBIAN_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: pizora_<version>_<architecture>.deb, everything a plain install installs and
# the Debian component, the dependencies read from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME pizora)
set(CPACK_PACKAGE_VENDOR "The Pizora developers")
set(CPACK_PACKAGE_CONTACT "Pizora maintainers <maintainers@users.noreply.c-seed-9fe0d880.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "equivalent circuit calculator for quartz crystals")
set(CPACK_PACKAGE_DESCRIPTION
    "Pizora works out the equivalent circuit of a quartz crystal: the motional\n"
    "resistance, capacitance and inductance, the shunt capacitance, the unloaded\n"
    "Q and the bandwidth, from five readings taken on the bench with a signal\n"
    "generator and a power meter (the two -3 dB frequencies, the series and\n"
    "parallel resonant frequencies and the loss at series resonance). For a\n"
    "frequency of interest it shows the crystal's reactance and the series\n"
    "capacitance or inductance that makes it resonate there: what is needed to\n"
    "choose crystals for an oscillator or to design a ladder filter.\n"
    "\n"
    "Pizora runs full screen in a window, or in a text terminal. The package\n"
    "also holds pizora-replay, which runs the program headless on scripted\n"
    "keys, and pizora-batch, which solves many crystals from readings files.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Pizora;ALL;/"
                                 "${PROJECT_BINARY_DIR};Pizora;debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A source package (cpack --config CPackSourceConfig.cmake) without the history or any build tree.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/")
# lintian passes with no errors and no warnings. Two notes (info level, shown with -I) stay:
#   binary-has-unneeded-section .comment: CPack strips with plain strip, which keeps the
#     compiler's version notes; the C runtime's start files bring them even with -fno-ident.
#   extra-license-file usr/share/doc/pizora/LICENSE: the licence is installed beside the README
#     for every install, not only the package; copyright holds it the Debian way as well.
include(CPack)
