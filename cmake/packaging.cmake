# What `cmake --install` puts where, and the Debian package that `cpack -G DEB` makes
# of it. The program itself is installed to bin/ by src/CMakeLists.txt. Package a
# Release build: a sanitizer build would pull the sanitizer runtimes into Depends.
include(GNUInstallDirs)

# Debian installs man pages compressed, and without a time stamp so that the
# package's bytes do not change from one build to the next.
set(ZARUZ_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/zaruz.1)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  add_custom_command(
    OUTPUT ${man_dir}/zaruz.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZARUZ_MAN_PAGE} ${man_dir}/zaruz.1
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${man_dir}/zaruz.1
    DEPENDS ${ZARUZ_MAN_PAGE}
    COMMENT "Compressing the man page"
    VERBATIM)
  add_custom_target(zaruz_man_page ALL DEPENDS ${man_dir}/zaruz.1.gz)
  install(FILES ${man_dir}/zaruz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${ZARUZ_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zaruz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "Seed 0ed1c0dc maintainers <maintainers@users.noreply.c-seed-0ed1c0dc.example>")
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
# links, with the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
