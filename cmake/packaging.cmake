# What `cmake --install` puts where, and the Debian package that `cpack -G DEB` makes
# of it. The program itself is installed to bin/ by src/CMakeLists.txt. Package a
# Release build: a sanitizer build would pull the sanitizer runtimes into Depends.
include(GNUInstallDirs)

set(ZARUZ_PACKAGE_MAINTAINER
    "Seed 0ed1c0dc maintainers <maintainers@users.noreply.c-seed-0ed1c0dc.example>"
    CACHE STRING "The Debian package's Maintainer field: a name and <address>")
if(NOT ZARUZ_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
  message(FATAL_ERROR "ZARUZ_PACKAGE_MAINTAINER must read \"Name <address>\", not "
    "\"${ZARUZ_PACKAGE_MAINTAINER}\"")
endif()

# Debian installs man pages and changelogs compressed at the highest level, and
# without gzip's name and time stamp so that the package's bytes do not change from
# one build to the next. Without gzip the file goes in as it is.
find_program(GZIP_PROGRAM gzip)
function(zaruz_install_gzipped source name destination)
  if(NOT GZIP_PROGRAM)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/gzipped/${destination})
  add_custom_command(
    OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "zaruz_gzip_${destination}/${name}" target)
  add_custom_target(${target} ALL DEPENDS ${dir}/${name}.gz)
  install(FILES ${dir}/${name}.gz DESTINATION ${destination})
endfunction()

zaruz_install_gzipped(${PROJECT_SOURCE_DIR}/man/zaruz.1 zaruz.1 ${CMAKE_INSTALL_MANDIR}/man1)

include(${PROJECT_SOURCE_DIR}/cmake/shell_completions.cmake)

# The package's documents: the changelog, whose newest entry must be this version's,
# and the copyright file in Debian's machine-readable format, made from LICENSE so
# that the licence has one text.
set(ZARUZ_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(ZARUZ_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZARUZ_CHANGELOG} ${ZARUZ_LICENSE})

file(STRINGS ${ZARUZ_CHANGELOG} changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^${PROJECT_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${ZARUZ_CHANGELOG} does not start with an entry \"${PROJECT_NAME} (version) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${ZARUZ_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, "
    "the project is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
zaruz_install_gzipped(${ZARUZ_CHANGELOG} changelog ${CMAKE_INSTALL_DOCDIR})

file(READ ${ZARUZ_LICENSE} license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${ZARUZ_LICENSE}: no \"Copyright (c) ...\" line followed by the licence")
endif()
set(ZARUZ_COPYRIGHT ${CMAKE_MATCH_1})
# The format's continuation lines: indented by a space, an empty line as " .".
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(ZARUZ_LICENSE_TEXT " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --install --strip` and CPack strip with a plain `strip`, which keeps the
# compiler's version notes in .comment and .note; Debian's own packaging drops those
# too. Install rules run in the order they were made, so this follows the program's.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:zaruz>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# Keeps install_manifest.txt the build folder owner's and a `cmake --install`'s own;
# it must stay the last install rule.
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_manifest.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/install_manifest.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/packaging/install_manifest.cmake)

# CPack gives every file in the package the time SOURCE_DATE_EPOCH when that is set.
# When it is not, the package takes the time of the last commit (read when the
# package is made), so that two packages of one commit come out byte for byte alike.
set(ZARUZ_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_package(Git QUIET)
# The program's own path is known only when the build is generated.
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/cpack_options.cmake.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/cpack_options.cmake
     INPUT ${PROJECT_BINARY_DIR}/packaging/cpack_options.cmake.gen)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_options.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zaruz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZARUZ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "options program of the VZ directory lister, for terminals")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "zaruz changes the settings that the DOS directory lister VZ keeps inside its\n"
    "own executable, vz.exe: drive letters, sort method, archive mark, novice menu,\n"
    "screen colors and time display, through VZ's full-screen options menu shown\n"
    "on an 80 x 25 terminal in the PC's colors.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (from dpkg-dev) works out Depends from the libraries the program
# links, with the versions it needs; libnbd0, which the program loads at run time,
# is named by hand (packaging/cpack_options.cmake.in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qemu-nbd, which the program starts for the images that only QEMU opens; raw
# images, disks and plain files do without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qemu-utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
