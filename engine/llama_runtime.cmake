# Finds llama.cpp for the engine and the tools and defines the interface target corvane_llama.
#
# Two sources, in this order:
#  - the private prefix that scripts/setup-llama provisions (<repo>/.deps/llama): Debian unstable's
#    llama.cpp together with the C library and C++ runtime it was built for. Programs that link it
#    run under that prefix's own dynamic loader and find every library through an RPATH into the
#    prefix (docs/engine.md explains each flag);
#  - llama.cpp installed in the system (CMake package or pkg-config module "llama").
#
# Sets CORVANE_LLAMA_FOUND, and CORVANE_LLAMA_PRIVATE_LIBDIR when the private prefix is used.

set(CORVANE_LLAMA_PREFIX "${CMAKE_SOURCE_DIR}/.deps/llama" CACHE PATH
    "Private llama.cpp prefix provisioned by scripts/setup-llama")
set(CORVANE_LLAMA_FOUND FALSE)
set(CORVANE_LLAMA_PRIVATE_LIBDIR "")

set(_libdir "${CORVANE_LLAMA_PREFIX}/usr/lib/x86_64-linux-gnu")
set(_loader "${CORVANE_LLAMA_PREFIX}/usr/lib64/ld-linux-x86-64.so.2")

if(EXISTS "${CORVANE_LLAMA_PREFIX}/VERSIONS" AND EXISTS "${_loader}" AND EXISTS "${_libdir}/libllama.so")
  add_library(corvane_llama INTERFACE)
  target_include_directories(corvane_llama SYSTEM INTERFACE "${CORVANE_LLAMA_PREFIX}/usr/include")
  # The linker sees Debian 12's libc and libstdc++, which lack the newer symbol versions the
  # prefix's libraries ask for; those are resolved at run time against the prefix instead.
  target_link_options(corvane_llama INTERFACE
    "LINKER:--allow-shlib-undefined"
    "LINKER:--dynamic-linker=${_loader}"
    "LINKER:--disable-new-dtags"
    "LINKER:-rpath,${_libdir}")
  # Each library is named directly, and kept even where the program calls nothing in it, so that
  # the executable loads it through its RPATH before llama.cpp's own RUNPATH, which does not
  # include the prefix, sends the loader to the system's copies. --no-as-needed stays in force
  # for every library that follows it.
  set(_libs "-Wl,--no-as-needed")
  foreach(_lib libllama.so libggml.so libggml-base.so libm.so.6 libgcc_s.so.1 libgomp.so.1)
    list(APPEND _libs "${_libdir}/${_lib}")
  endforeach()
  target_link_libraries(corvane_llama INTERFACE ${_libs})
  target_compile_definitions(corvane_llama INTERFACE
    CORVANE_LLAMA_PRIVATE_PREFIX="${CORVANE_LLAMA_PREFIX}"
    CORVANE_GGML_BACKEND_DIR="${_libdir}/ggml/backends0")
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
