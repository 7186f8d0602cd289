# Strict warnings for the project's own targets only; as errors with ZARUZ_WERROR.
function(zaruz_set_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Wshadow -Wnon-virtual-dtor -Wnull-dereference -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wimplicit-fallthrough -Wmisleading-indentation -Wformat=2)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op)
  endif()
  if(ZARUZ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# The program's own code uses neither exceptions nor run-time type information, and
# so needs nothing of the C++ runtime library at run time: the executable then
# loads only the C library and terminfo, which keeps its start and its memory small.
function(zaruz_set_program_options target)
  zaruz_set_options(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions)
  # The sanitizer build keeps the type information that its checks of virtual calls
  # read.
  if(NOT ZARUZ_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-rtti)
  endif()
endfunction()
