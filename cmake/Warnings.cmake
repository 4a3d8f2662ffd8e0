function(vybrm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>
    # A type of one source file, in its anonymous namespace, used by that file's own classes: sound in a
    # folder compiled as one unit as in a file alone, though gcc takes each included file for a header.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(VYBRM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
