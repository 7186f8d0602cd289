# The shell completions (tools/completions) are installed by a script that picks
# each shell's folder for the prefix of the install itself:
# cmake/install_completions.cmake.in. bash-completion says where it wants them
# through pkg-config.
find_package(PkgConfig QUIET)
set(ZARUZ_BASH_COMPLETION_PREFIX "")
set(ZARUZ_BASH_COMPLETIONS_DIR "")
if(PKG_CONFIG_FOUND)
  pkg_get_variable(ZARUZ_BASH_COMPLETION_PREFIX bash-completion prefix)
  pkg_get_variable(ZARUZ_BASH_COMPLETIONS_DIR bash-completion completionsdir)
endif()
if(ZARUZ_BASH_COMPLETIONS_DIR)
  message(STATUS "bash completion: bash-completion's ${ZARUZ_BASH_COMPLETIONS_DIR}, or its place under another prefix")
else()
  message(STATUS "bash completion: share/bash-completion/completions (no bash-completion found through pkg-config)")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_completions.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/install_completions.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/packaging/install_completions.cmake)
