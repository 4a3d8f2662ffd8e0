# The Z80 instruction exercisers run for minutes each: they are disabled in the normal gtest
# discovery and registered here, with the label `long`, to be run from a Release build.
foreach(exerciser zexdoc zexall)
  if(exerciser STREQUAL "zexdoc")
    set(case Zexdoc)
  else()
    set(case Zexall)
  endif()
  add_test(NAME ${exerciser}
    COMMAND ${target} --gtest_also_run_disabled_tests --gtest_filter=Z80Exerciser.DISABLED_${case})
  set_tests_properties(${exerciser} PROPERTIES LABELS long TIMEOUT 3600)
endforeach()
