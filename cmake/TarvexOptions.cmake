# Warnings, sanitizers and compiler cache shared by every target of the project.

find_program(TARVEX_CCACHE ccache)
if(TARVEX_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${TARVEX_CCACHE}")
endif()

# lld links the sanitizer builds' many test programs in about a third of ld.bfd's time, and the
# programs it writes start faster (every test runs in a process of its own).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TARVEX_LINKS_WITH_LLD)
if(TARVEX_LINKS_WITH_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(tarvex_options INTERFACE)
target_compile_options(tarvex_options INTERFACE -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12's optimiser reports these inside libstdc++'s own string concatenation and vector
  # insert/erase when inlined at -O2 and above (false positives GCC 13 no longer gives); left on,
  # they bury real warnings in every optimised build.
  target_compile_options(tarvex_options INTERFACE -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
endif()
target_include_directories(tarvex_options INTERFACE "${PROJECT_SOURCE_DIR}/src")

if(TARVEX_BUILD_FUZZ)
  # Every library of a fuzz build carries the fuzzer's coverage instrumentation.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TARVEX_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(TARVEX_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TARVEX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARVEX_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_san)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
