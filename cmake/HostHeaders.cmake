# Header-only libraries from the build machine's Debian packages (CLI11), for the Windows build too.
# zel_host_headers(<target> <folder> <header>): finds <folder>/<header> among the host's headers and
# gives it to the target. A cross build gets a copy of that one folder on an include path of its own,
# so that no other Linux header can reach the Windows compiler.
function(zel_host_headers target folder header)
  string(MAKE_C_IDENTIFIER "ZEL_HOST_${folder}" var)
  find_path(${var} ${folder}/${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  if(CMAKE_CROSSCOMPILING)
    set(copy ${PROJECT_BINARY_DIR}/host-include/${folder})
    file(MAKE_DIRECTORY ${copy})
    file(COPY ${${var}}/${folder}/ DESTINATION ${copy})
    target_include_directories(${target} SYSTEM PRIVATE ${PROJECT_BINARY_DIR}/host-include)
  else()
    target_include_directories(${target} SYSTEM PRIVATE ${${var}})
  endif()
endfunction()
