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

# The 68000 test programs, assembled with binutils when it is installed; their tests skip without it.
vybrm_test_tool(M68K_AS m68k-linux-gnu-as)
vybrm_test_tool(M68K_LD m68k-linux-gnu-ld)
if(M68K_AS AND M68K_LD)
  set(m68000_programs ${CMAKE_CURRENT_BINARY_DIR}/m68000-programs)
  file(GLOB m68000_sources ${dir}/68000/programs/*.s)
  set(m68000_binaries "")
  foreach(source ${m68000_sources})
    get_filename_component(program ${source} NAME_WE)
    add_custom_command(OUTPUT ${m68000_programs}/${program}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${m68000_programs}
      COMMAND ${M68K_AS} -m68000 -I ${dir}/68000/programs -o ${m68000_programs}/${program}.o ${source}
      COMMAND ${M68K_LD} -Ttext=0 -e 0 --oformat=binary -o ${m68000_programs}/${program}.bin
        ${m68000_programs}/${program}.o
      DEPENDS ${source} ${dir}/68000/programs/common.inc)
    list(APPEND m68000_binaries ${m68000_programs}/${program}.bin)
  endforeach()
  add_custom_target(m68000_programs DEPENDS ${m68000_binaries})
  add_dependencies(${target} m68000_programs)
  vybrm_path_definitions(${target} VYBRM_M68000_PROGRAMS "${m68000_programs}")
endif()
