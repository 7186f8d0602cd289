# Flags of optimized builds.
#
# Hardening, the set a distribution expects: fortified libc calls, stack
# protection, a position-independent executable and relocations bound at start and
# then made read-only. Distributions that bring their own flags can turn it off
# with -DZARUZ_HARDENING=OFF. Sanitizer builds do without it: fortified calls would
# stand in for the ones the sanitizers intercept.
option(ZARUZ_HARDENING "Hardening flags in Release, RelWithDebInfo and MinSizeRel builds" ON)

include(CheckCXXCompilerFlag)

set(zaruz_optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(ZARUZ_HARDENING AND NOT ZARUZ_SANITIZE)
  # -U first: some compilers define a level of their own, and a second definition
  # would only warn.
  set(zaruz_hardening_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong)
  # x86 only. It counts only where the C library's startup files are marked too.
  check_cxx_compiler_flag(-fcf-protection ZARUZ_HAS_CF_PROTECTION)
  if(ZARUZ_HAS_CF_PROTECTION)
    list(APPEND zaruz_hardening_flags -fcf-protection)
  endif()
  # No -fstack-clash-protection: it probes every page of a large stack frame on
  # entry, and main's frame holds the terminal's output buffer, whose pages are left
  # untouched so that they cost no memory until a frame needs them (about 180 KiB
  # more peak resident memory with it).
  add_compile_options("$<${zaruz_optimized}:${zaruz_hardening_flags}>")
  add_link_options("$<${zaruz_optimized}:LINKER:-z,relro,-z,now>")

  # -fPIE rather than CMake's POSITION_INDEPENDENT_CODE, which compiles the static
  # libraries with -fPIC: that treats their functions as replaceable and keeps the
  # compiler from inlining them, for code that only ever ends up in an executable.
  # Shared libraries keep their -fPIC.
  set(zaruz_type "$<TARGET_PROPERTY:TYPE>")
  set(zaruz_not_shared "$<NOT:$<IN_LIST:${zaruz_type},SHARED_LIBRARY;MODULE_LIBRARY>>")
  add_compile_options("$<$<AND:${zaruz_optimized},${zaruz_not_shared}>:-fPIE>")
  add_link_options("$<$<AND:${zaruz_optimized},$<STREQUAL:${zaruz_type},EXECUTABLE>>:-pie>")
endif()

# The build folder's path stays out of the objects (the compile folder in debug
# information, which the build ID covers even after stripping), so that two build
# folders of one source tree make the same binary. Sources keep their full paths
# for the debugger.
add_compile_options("$<${zaruz_optimized}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
