# The Tube's test programs: the 65C02 and Z80 second processors' boot ROMs and a host MOS that talks to
# them, assembled with ca65 and pasmo; the tests that run them skip when an assembler is missing.
set(tube_sources ${dir}/bbcmicro/tube)
set(tube_roms ${CMAKE_CURRENT_BINARY_DIR}/tube-roms)
set(tube_rom_binaries "")
if(CA65 AND LD65)
  foreach(pair "parasite65c02|parasite65c02.cfg" "tubehost|../roms/mos.cfg")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 rom)
    list(GET parts 1 config)
    add_custom_command(OUTPUT ${tube_roms}/${rom}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${tube_roms}
      COMMAND ${CA65} -o ${tube_roms}/${rom}.o ${tube_sources}/${rom}.s
      COMMAND ${LD65} -C ${tube_sources}/${config} -o ${tube_roms}/${rom}.bin ${tube_roms}/${rom}.o
      DEPENDS ${tube_sources}/${rom}.s ${tube_sources}/${config})
    list(APPEND tube_rom_binaries ${tube_roms}/${rom}.bin)
  endforeach()
endif()
if(PASMO)
  add_custom_command(OUTPUT ${tube_roms}/parasitez80.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tube_roms}
    COMMAND ${PASMO} --bin ${tube_sources}/parasitez80.asm ${tube_roms}/parasitez80.bin
    DEPENDS ${tube_sources}/parasitez80.asm)
  list(APPEND tube_rom_binaries ${tube_roms}/parasitez80.bin)
endif()
if(tube_rom_binaries)
  add_custom_target(tube_roms DEPENDS ${tube_rom_binaries})
  add_dependencies(${target} tube_roms)
  if(CA65 AND LD65 AND PASMO)
    set_property(GLOBAL PROPERTY VYBRM_TUBE_ROMS ${tube_roms}) # for bench/bbcmicro_tube.cpp
  endif()
endif()
target_compile_definitions(${target} PRIVATE VYBRM_TUBE_ROMS="${tube_roms}")

# Each second processor chosen through the core's option, as a user runs it with the harness: the core builds
# the variant from the stand-in ROMs under their catalogue file names and starts. (The stand-in host MOS sets
# up its display only once the conversation is done; what it hears across the Tube is checked by
# TubeMachineTest.)
if(CA65 AND LD65 AND PASMO)
  set(tube_system ${tube_roms}/system)
  add_custom_command(OUTPUT ${tube_system}/os12.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tube_system}
    COMMAND ${CMAKE_COMMAND} -E copy ${tube_roms}/tubehost.bin ${tube_system}/os12.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${tube_roms}/tubehost.bin ${tube_system}/basic.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${tube_roms}/tubehost.bin ${tube_system}/dfs-2.26.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${tube_roms}/parasite65c02.bin ${tube_system}/TUBE110.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${tube_roms}/parasitez80.bin ${tube_system}/Z80_122.rom
    DEPENDS ${tube_rom_binaries})
  add_custom_target(tube_system DEPENDS ${tube_system}/os12.rom)
  add_dependencies(tube_system tube_roms) # one target runs the ROMs' rules, never two at once
  add_dependencies(${target} tube_system vybrm_host)
  foreach(kind WDC65C02 Z80)
    add_test(NAME host_harness_runs_bbcmicro_with_${kind}_second_processor COMMAND $<TARGET_FILE:vybrm_host>
      --core brm_bbcmicro --system-dir ${tube_system} --option tube_processor=${kind} --seconds 1 --status)
    set_tests_properties(host_harness_runs_bbcmicro_with_${kind}_second_processor PROPERTIES LABELS machines
      PASS_REGULAR_EXPRESSION "\"started\":true,\"last_error\":\"\",\"missing_roms\":\\[\\]")
  endforeach()
  # The option reaches the machine: without its boot ROM the Z80 variant asks for it by name.
  add_test(NAME host_harness_asks_for_the_z80_boot_rom COMMAND $<TARGET_FILE:vybrm_host>
    --core brm_bbcmicro --system-dir ${bbcmicro_roms}/system --option tube_processor=Z80 --seconds 1 --status)
  set_tests_properties(host_harness_asks_for_the_z80_boot_rom PROPERTIES LABELS machines
    PASS_REGULAR_EXPRESSION "Missing required ROM file\\(s\\) for BBC Micro: Z80_122.rom")
endif()
