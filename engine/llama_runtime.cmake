# Finds llama.cpp for the engine and the tools and defines the interface target corvane_llama.
#
# Two sources, in this order:
#  - the private prefix that scripts/setup-llama provisions (<repo>/.deps/llama): Debian unstable's
#    llama.cpp together with the C library and C++ runtime it was built for. Programs that link it
#    run under that prefix's own dynamic loader and find every library through an RPATH into the
#    prefix (docs/engine.md explains each flag);
#  - llama.cpp installed in the system (CMake package or pkg-config module "llama").
#
# Sets CORVANE_LLAMA_FOUND, and CORVANE_LLAMA_PRIVATE_LIBDIR when the private prefix is used; then
# corvane_llama_installed links the same program for the installed layout (runtime in
# <prefix>/lib/corvane, docs/install.md).

set(CORVANE_LLAMA_PREFIX "${CMAKE_SOURCE_DIR}/.deps/llama" CACHE PATH
    "Private llama.cpp prefix provisioned by scripts/setup-llama")
set(CORVANE_LLAMA_FOUND FALSE)
set(CORVANE_LLAMA_PRIVATE_LIBDIR "")

set(_libdir "${CORVANE_LLAMA_PREFIX}/usr/lib/x86_64-linux-gnu")
set(_loader "${CORVANE_LLAMA_PREFIX}/usr/lib64/ld-linux-x86-64.so.2")

# The runtime files the helper needs, by the names it loads them under: the loader, the C and C++
# runtimes, llama.cpp and ggml. The CPU backends (ggml/backends0) come in addition.
set(CORVANE_LLAMA_RUNTIME_FILES
    ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libgomp.so.1
    libllama.so.0 libggml.so.0 libggml-base.so.0)
# Where an installed helper finds that runtime.
set(CORVANE_INSTALLED_RUNTIME_DIR "${CMAKE_INSTALL_PREFIX}/lib/corvane")

# corvane_llama_runtime_target(NAME LOADER LIBDIR): an interface target that links a program
# against the private prefix's libraries so that it runs under LOADER and finds its libraries in
# LIBDIR (the prefix itself for the build, the installed runtime for the installed helper).
function(corvane_llama_runtime_target name loader libdir)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE "${CORVANE_LLAMA_PREFIX}/usr/include")
  # The linker sees Debian 12's libc and libstdc++, which lack the newer symbol versions the
  # prefix's libraries ask for; those are resolved at run time against the prefix instead.
  target_link_options(${name} INTERFACE
    "LINKER:--allow-shlib-undefined"
    "LINKER:--dynamic-linker=${loader}"
    "LINKER:--disable-new-dtags"
    "LINKER:-rpath,${libdir}"
    "LINKER:-rpath-link,${_libdir}")
  # Each library is named directly, and kept even where the program calls nothing in it, so that
  # the executable loads it through its RPATH before llama.cpp's own RUNPATH, which does not
  # include the prefix, sends the loader to the system's copies. --no-as-needed stays in force
  # for every library that follows it.
  set(_libs "-Wl,--no-as-needed")
  foreach(_lib libllama.so libggml.so libggml-base.so libm.so.6 libgcc_s.so.1 libgomp.so.1)
    list(APPEND _libs "${_libdir}/${_lib}")
  endforeach()
  target_link_libraries(${name} INTERFACE ${_libs})
  # The helper finds the runtime's directory (and the CPU backends in it) from its own loader.
  target_compile_definitions(${name} INTERFACE CORVANE_LLAMA_PRIVATE_RUNTIME=1)
endfunction()

if(EXISTS "${CORVANE_LLAMA_PREFIX}/VERSIONS" AND EXISTS "${_loader}" AND EXISTS "${_libdir}/libllama.so")
  corvane_llama_runtime_target(corvane_llama "${_loader}" "${_libdir}")
  corvane_llama_runtime_target(corvane_llama_installed
    "${CORVANE_INSTALLED_RUNTIME_DIR}/ld-linux-x86-64.so.2" "${CORVANE_INSTALLED_RUNTIME_DIR}")
  set(CORVANE_LLAMA_FOUND TRUE)
  set(CORVANE_LLAMA_PRIVATE_LIBDIR "${_libdir}")
  file(STRINGS "${CORVANE_LLAMA_PREFIX}/VERSIONS" _versions REGEX "^libllama0 ")
  message(STATUS "llama.cpp: private runtime in ${CORVANE_LLAMA_PREFIX} (${_versions})")
else()
  find_package(llama CONFIG QUIET)
  if(llama_FOUND)
    add_library(corvane_llama INTERFACE)
    target_link_libraries(corvane_llama INTERFACE llama ggml::ggml ggml::ggml-base)
    set(CORVANE_LLAMA_FOUND TRUE)
    message(STATUS "llama.cpp: system CMake package ${llama_VERSION}")
  else()
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(LLAMA_PC QUIET IMPORTED_TARGET llama ggml)
    endif()
    if(LLAMA_PC_FOUND)
      add_library(corvane_llama INTERFACE)
      target_link_libraries(corvane_llama INTERFACE PkgConfig::LLAMA_PC ggml-base)
      set(CORVANE_LLAMA_FOUND TRUE)
      message(STATUS "llama.cpp: system pkg-config module")
    endif()
  endif()
endif()
