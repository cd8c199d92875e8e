# libFuzzer targets for the parsers of outside text.
#
#   corvane_add_fuzzer(NAME SOURCES a.cpp ... [LIBS lib ...] CORPUS dir)
#
# The sources define `extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)` (and may
# define `LLVMFuzzerInitialize`). The target is always called fuzz_NAME.
#
# Normal build: fuzz_NAME links a small replay driver that feeds it every file of the corpus
# folder, and ctest runs that as the test fuzz_replay_NAME, so the seed corpus guards against
# regressions on every test run.
#
# Fuzzing build (-DCORVANE_FUZZ=ON, set up by scripts/fuzz): every target is compiled with
# coverage, ASan and UBSan instrumentation and fuzz_NAME links libFuzzer's own main. Nothing
# but the fuzzer and the libraries it links is built there.
option(CORVANE_FUZZ "Build libFuzzer targets with sanitizers instead of the corpus replay" OFF)

if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (libFuzzer)")
  endif()
  # Applies to every target defined after this file is included, i.e. the libraries a fuzzer
  # pulls in; they get coverage hooks but not libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(CORVANE_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)

function(corvane_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "corvane_add_fuzzer(${name}): SOURCES and CORPUS are required")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(target fuzz_${name})
  if(CORVANE_FUZZ)
    add_executable(${target} ${F_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${F_SOURCES} ${CORVANE_FUZZ_REPLAY_MAIN})
    add_test(NAME fuzz_replay_${name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz_replay_${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  # scripts/fuzz finds the seed corpus of a fuzzer here.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${name}.corpus "${corpus}\n")
endfunction()
