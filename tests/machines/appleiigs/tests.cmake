# The Apple IIgs tests' own system ROM (no Apple ROM may be shared): 65816 source in appleiigs/rom,
# assembled with ca65 and padded to 128 KB; the tests that run it skip without it.
vybrm_test_tool(CA65 ca65)
vybrm_test_tool(LD65 ld65)
if(CA65 AND LD65)
  set(appleiigs_rom_source ${dir}/appleiigs/rom)
  set(appleiigs_roms ${CMAKE_CURRENT_BINARY_DIR}/appleiigs-roms)
  set(appleiigs_rom_binaries "")
  foreach(rom testrom blank)
    add_custom_command(OUTPUT ${appleiigs_roms}/${rom}.rom
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appleiigs_roms}
      COMMAND ${CA65} -o ${appleiigs_roms}/${rom}.o ${appleiigs_rom_source}/${rom}.s
      COMMAND ${LD65} -C ${appleiigs_rom_source}/${rom}.cfg -o ${appleiigs_roms}/${rom}.rom ${appleiigs_roms}/${rom}.o
      DEPENDS ${appleiigs_rom_source}/${rom}.s ${appleiigs_rom_source}/${rom}.cfg
      VERBATIM)
    list(APPEND appleiigs_rom_binaries ${appleiigs_roms}/${rom}.rom)
  endforeach()
  # The boot programs of the disks the tests make for the real ROM: a 3.5-inch boot block, a 5.25-inch
  # boot sector.
  foreach(program boot35 boot525)
    add_custom_command(OUTPUT ${appleiigs_roms}/${program}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appleiigs_roms}
      COMMAND ${CA65} -o ${appleiigs_roms}/${program}.o ${appleiigs_rom_source}/${program}.s
      COMMAND ${LD65} -C ${appleiigs_rom_source}/${program}.cfg -o ${appleiigs_roms}/${program}.bin ${appleiigs_roms}/${program}.o
      DEPENDS ${appleiigs_rom_source}/${program}.s ${appleiigs_rom_source}/${program}.cfg
      VERBATIM)
    list(APPEND appleiigs_rom_binaries ${appleiigs_roms}/${program}.bin)
  endforeach()

  # A system folder as a user makes one, the test ROM standing in for ROM01 and blank character and
  # microcontroller ROMs beside it.
  set(appleiigs_system ${appleiigs_roms}/system)
  add_custom_command(OUTPUT ${appleiigs_system}/apple2gs.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${appleiigs_system}
    COMMAND ${CMAKE_COMMAND} -E copy ${appleiigs_roms}/testrom.rom ${appleiigs_system}/apple2gs.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${appleiigs_roms}/blank.rom ${appleiigs_system}/apple2e-character.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${appleiigs_roms}/blank.rom ${appleiigs_system}/341s0632-2
    DEPENDS ${appleiigs_rom_binaries})
  set(appleiigs_system_outputs ${appleiigs_system}/apple2gs.rom)

  # A second folder whose microcontroller ROM is the M50740 test firmware that carries host keys to the
  # GLU, for the harness's typing.
  include(${PROJECT_SOURCE_DIR}/tests/instruction_sets/m50740/firmware/firmware.cmake)
  if(VYBRM_M50740_FIRMWARE)
    set(appleiigs_typing_system ${appleiigs_roms}/system-typing)
    add_custom_command(OUTPUT ${appleiigs_typing_system}/apple2gs.rom
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appleiigs_typing_system}
      COMMAND ${CMAKE_COMMAND} -E copy ${appleiigs_roms}/testrom.rom ${appleiigs_typing_system}/apple2gs.rom
      COMMAND ${CMAKE_COMMAND} -E copy ${appleiigs_roms}/blank.rom ${appleiigs_typing_system}/apple2e-character.rom
      COMMAND ${CMAKE_COMMAND} -E copy ${VYBRM_M50740_FIRMWARE}/adbglu.bin ${appleiigs_typing_system}/341s0632-2
      DEPENDS ${appleiigs_rom_binaries} ${VYBRM_M50740_FIRMWARE}/adbglu.bin)
    list(APPEND appleiigs_system_outputs ${appleiigs_typing_system}/apple2gs.rom)
  endif()
  add_custom_target(appleiigs_roms DEPENDS ${appleiigs_rom_binaries} ${appleiigs_system_outputs})
  add_dependencies(${target} appleiigs_roms vybrm_host)
  vybrm_path_definitions(${target} VYBRM_APPLEIIGS_ROMS "${appleiigs_roms}")
  set_property(GLOBAL PROPERTY VYBRM_APPLEIIGS_ROMS ${appleiigs_roms})

  add_test(NAME host_harness_runs_appleiigs_test_rom COMMAND $<TARGET_FILE:vybrm_host> --core brm_apple2gs
    --system-dir ${appleiigs_system} --option model=ROM01 --seconds 2 --status)
  set_tests_properties(host_harness_runs_appleiigs_test_rom PROPERTIES LABELS machines
    PASS_REGULAR_EXPRESSION "\"started\":true,\"last_error\":\"\"")
  # The default model is ROM03, whose system ROM the folder lacks: the start names the file.
  add_test(NAME host_harness_asks_for_the_appleiigs_rom03 COMMAND $<TARGET_FILE:vybrm_host> --core brm_apple2gs
    --system-dir ${appleiigs_system} --seconds 1 --status)
  set_tests_properties(host_harness_asks_for_the_appleiigs_rom03 PROPERTIES LABELS machines
    PASS_REGULAR_EXPRESSION "apple2gs.rom2")
endif()
