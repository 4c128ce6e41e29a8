# Warnings and sanitizers applied to every Kestrun target through one interface library.
add_library(kestrun_options INTERFACE)
add_library(Kestrun::options ALIAS kestrun_options)
target_compile_options(kestrun_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(KESTRUN_SANITIZE)
  target_compile_options(kestrun_options INTERFACE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
  target_link_options(kestrun_options INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  # Target Windows XP-era APIs at most, so a projector runs on old systems too;
  # newer functions are looked up at run time. mingw's <cmath> offers M_PI
  # under strict C++ only with _USE_MATH_DEFINES (glibc's does by default).
  target_compile_definitions(kestrun_options INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0600 _USE_MATH_DEFINES)
  # One section per function and object, so that the stub and the control,
  # linked with --gc-sections, carry only the code they reach.
  target_compile_options(kestrun_options INTERFACE -ffunction-sections -fdata-sections)
endif()

# The player (engine, interpreter, control) asks for an SSE2 processor on
# 32-bit Windows, as every x86 processor since 2003 has: its rasteriser and
# composite are vectorised, and its numbers are plain IEEE doubles as on
# every other build (x87's extended precision rounds some results
# differently). Windows guarantees only 4-byte stack alignment to callbacks,
# so functions realign for SSE spills. The stub itself stays on the baseline.
add_library(kestrun_player_cpu INTERFACE)
add_library(Kestrun::player_cpu ALIAS kestrun_player_cpu)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(kestrun_player_cpu INTERFACE -msse2 -mfpmath=sse -mstackrealign)
endif()

# add_subdirectory for each listed folder that has a CMakeLists.txt, so a
# subsystem that has not landed yet costs nothing.
function(kestrun_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(kestrun_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

if(KESTRUN_FUZZ)
  # Coverage instrumentation for every library a fuzz target links.
  target_compile_options(kestrun_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-omit-frame-pointer)
  target_link_options(kestrun_options INTERFACE -fsanitize=address,undefined)
endif()
