# ZEL_UNITY: the libraries compiled a few sources to one translation unit (the sanitizer and the Windows
# builds, where each file costs most); a normal build keeps one unit per file for quick rebuilds.
option(ZEL_UNITY "Compile the libraries as unity builds" OFF)

# Adds every .cpp of a folder to a target. OS backends are chosen by file name, never by #ifdef:
# ...Posix.cpp and ...Linux.cpp build only off Windows, ...Win.cpp only on Windows.
function(zel_add_sources target dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  set(count_os 0)
  set(count_shared 0)
  foreach(f IN LISTS srcs)
    get_filename_component(n ${f} NAME_WE)
    if(WIN32 AND n MATCHES "(Posix|Linux)$")
      continue()
    endif()
    if(NOT WIN32 AND n MATCHES "Win$")
      continue()
    endif()
    if(n STREQUAL "main")
      continue()
    endif()
    target_sources(${target} PRIVATE ${f})
    if(ZEL_UNITY)
      # A file that changes the names or macros of what follows it (using namespace, #define, #undef,
      # and windows.h, whose IDNO, interface ... clash with the project's own names) keeps a unit of its
      # own. The other OS backends share units only with each other, so that the macros of the system's
      # headers (termios.h's ECHO) never reach shared code.
      file(STRINGS ${f} leaks REGEX "^[ \t]*(using[ \t]+namespace|#[ \t]*(define|undef)|#[ \t]*include[ \t]*<windows\\.h>)")
      if(leaks)
        set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        if(n MATCHES "(Win|Posix|Linux)$")
          set(kind os)
        else()
          set(kind shared)
        endif()
        # at most 8 files a unit, so that both cores still have units to compile
        math(EXPR unit "${count_${kind}} / 8")
        math(EXPR count_${kind} "${count_${kind}} + 1")
        set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${kind}${unit})
      endif()
    endif()
  endforeach()
  if(ZEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the .cpp files a unit includes for headers: a class of one with a member of its own
      # anonymous namespace would be reported (the normal build still checks the real headers)
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(zel_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12 at -O3 reports impossible overlaps inside std::string's own copies (GCC bug 105329)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(ZEL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
    if(ZEL_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()

# The benchmarks and zel-screenshots: programs no test runs. ZEL_EXTRAS_IN_ALL OFF leaves them out of a
# plain build (the sanitizer build); the target zel-extras builds them wherever they are wanted.
option(ZEL_EXTRAS_IN_ALL "Build the benchmarks and zel-screenshots with everything else" ON)
if(NOT TARGET zel-extras)
  add_custom_target(zel-extras)
endif()
function(zel_extra_program target)
  add_dependencies(zel-extras ${target})
  if(NOT ZEL_EXTRAS_IN_ALL)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# A core module: a static library of the folder's sources with the project root on the include path.
function(zel_module target dir)
  add_library(${target} STATIC)
  zel_add_sources(${target} ${dir})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARGN})
  zel_warnings(${target})
endfunction()

# A test program or benchmark runs with XDG data, config and runtime folders of its own (Linux), never
# the user's: tests/support/PrivateXdg.cpp sets them before main.
function(zel_private_xdg target)
  if(NOT WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/PrivateXdg.cpp)
  endif()
endfunction()

# The test programs are built from every <Name>Test.cpp of their folder; ZEL_TEST_ONLY names the few
# (e.g. "PortMapTest;WatcherTest") that a build needs alone, as the ThreadSanitizer build does.
set(ZEL_TEST_ONLY "" CACHE STRING "Build only these test sources (names without .cpp); empty: all")
# ZEL_TEST_PCH: the test programs precompile GoogleTest and the standard headers they share (and gui_tests
# Qt's). It pays with clang, whose sanitizer builds spend half of each small test source reading those
# headers (the sanitizer presets: 115 s for the whole build here, against 185 s without); g++ reads them
# quicker than it loads its own precompiled form, so the presets with g++ leave it off.
option(ZEL_TEST_PCH "Precompile the headers the test programs share" OFF)

# One test program for a whole test folder: every <Name>Test.cpp of dir (picked up as it appears) in one
# executable, linked once against the core, each case registered with CTest under its own Suite.Case name.
# MAIN: the program's own main among SOURCES instead of GoogleTest's. SUITES: one CTest test per suite
# rather than per case (cmake/SuiteTests.cmake), for a program of quick cases only. PCH: more headers to precompile
# with ZEL_TEST_PCH, where many of the program's sources read them (the JSON library: some 3 s of clang's
# time in each source that includes it, 1 s with it precompiled).
function(zel_test_program target dir)
  cmake_parse_arguments(T "MAIN;SUITES" "" "SOURCES;LIBS;LABELS;PROPS;PCH" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(ZEL_TEST_ONLY)
    set(chosen)
    foreach(src IN LISTS srcs)
      get_filename_component(n ${src} NAME_WE)
      if(n IN_LIST ZEL_TEST_ONLY)
        list(APPEND chosen ${src})
      endif()
    endforeach()
    set(srcs ${chosen})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs} ${T_SOURCES})
  zel_private_xdg(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # test data lies beside the sources: found from there, whatever folder the test runs in
  target_compile_definitions(${target} PRIVATE ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest)
  if(NOT T_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  zel_warnings(${target})
  if(ZEL_TEST_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <chrono> <filesystem> <fstream> <functional>
                              <memory> <sstream> <string> <thread> <vector> ${T_PCH})
  endif()
  # NO_PRETTY_VALUES: a parameterised case is named without its value's bytes, a name without blanks that
  # CTest can keep the cost of (its cost file is split at blanks), so that the long cases start first
  if(T_SUITES)
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${suites} -D "LABELS=${T_LABELS}"
                               -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
                       BYPRODUCTS ${suites} VERBATIM)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake
         "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}" ${T_PROPS})
endfunction()
