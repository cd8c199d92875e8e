# The program's code laid out in the order a start runs it.
#
# Every page of code a start touches stays resident, and the kernel maps up to 64 KB of file pages
# around each fault, so code run at start-up that lies scattered over the whole text keeps most of
# it resident. Each function gets a section of its own (-ffunction-sections), and the program's
# link (corvane_order_functions) puts the functions listed in app/corvane.order first, in that
# order; the rest keep their place after them. scripts/function-order writes the list from real
# starts of the program (tools/function-order).
add_compile_options(-ffunction-sections)

# Folders added after this (tests, benchmarks, tools) are not part of the program: their objects
# keep the plain flags.
macro(corvane_end_function_sections)
  get_directory_property(_corvane_options COMPILE_OPTIONS)
  list(REMOVE_ITEM _corvane_options -ffunction-sections)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_corvane_options}")
endmacro()

# lld of the compiler's own LLVM (lld-19 for clang-19): it orders sections by symbol and packs the
# relative relocations (DT_RELR, read by glibc 2.36 and later).
get_filename_component(_corvane_cxx_real ${CMAKE_CXX_COMPILER} REALPATH)
get_filename_component(_corvane_cxx_dir ${_corvane_cxx_real} DIRECTORY)
find_program(CORVANE_LLD ld.lld PATHS ${_corvane_cxx_dir} NO_DEFAULT_PATH)

function(corvane_order_functions target order_file)
  if(NOT CORVANE_LLD OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "${target}: no lld beside ${CMAKE_CXX_COMPILER}, so its code keeps the compiler's order")
    return()
  endif()
  target_link_options(${target} PRIVATE
    --ld-path=${CORVANE_LLD}
    LINKER:--symbol-ordering-file=${order_file}
    # The list names functions of the build it was made from; names gone since are skipped.
    LINKER:--no-warn-symbol-ordering
    # A relative relocation takes a few bits instead of 24 bytes, and the loader reads them all.
    LINKER:-z,pack-relative-relocs)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order_file})
endfunction()
