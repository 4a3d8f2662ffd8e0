# The MSX tests run the host harness as a user runs it, to see the picture it saves.
add_dependencies(${target} vybrm_host)
vybrm_path_definitions(${target} VYBRM_HOST_PATH "$<TARGET_FILE:vybrm_host>")

# The stand-in ROMs of the Commodore tests: 6502 source kept beside them, assembled with ca65 at build
# time (roms/<layout>/*.s linked with roms/<layout>.cfg); their tests skip when ca65 is not installed.
vybrm_test_tool(CA65 ca65)
vybrm_test_tool(LD65 ld65)
if(CA65 AND LD65)
  set(commodore_roms ${CMAKE_CURRENT_BINARY_DIR}/commodore-roms)
  file(GLOB commodore_rom_sources ${dir}/commodore/roms/*/*.s)
  file(GLOB commodore_rom_includes ${dir}/commodore/roms/*.inc)
  set(commodore_rom_binaries "")
  foreach(source ${commodore_rom_sources})
    get_filename_component(rom ${source} NAME_WE)
    get_filename_component(layout_dir ${source} DIRECTORY)
    get_filename_component(layout ${layout_dir} NAME)
    add_custom_command(OUTPUT ${commodore_roms}/${rom}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${commodore_roms}
      COMMAND ${CA65} -I ${dir}/commodore/roms -o ${commodore_roms}/${rom}.o ${source}
      COMMAND ${LD65} -C ${dir}/commodore/roms/${layout}.cfg -o ${commodore_roms}/${rom}.bin ${commodore_roms}/${rom}.o
      DEPENDS ${source} ${dir}/commodore/roms/${layout}.cfg ${commodore_rom_includes})
    list(APPEND commodore_rom_binaries ${commodore_roms}/${rom}.bin)
  endforeach()
  add_custom_target(commodore_roms DEPENDS ${commodore_rom_binaries})
  add_dependencies(${target} commodore_roms)
  vybrm_path_definitions(${target} VYBRM_COMMODORE_ROMS "${commodore_roms}")
endif()

# The BBC Micro's stand-in MOS, assembled likewise from bbcmicro/roms/*.s with bbcmicro/roms/mos.cfg.
if(CA65 AND LD65)
  set(bbcmicro_roms ${CMAKE_CURRENT_BINARY_DIR}/bbcmicro-roms)
  file(GLOB bbcmicro_rom_sources ${dir}/bbcmicro/roms/*.s)
  set(bbcmicro_rom_binaries "")
  foreach(source ${bbcmicro_rom_sources})
    get_filename_component(rom ${source} NAME_WE)
    add_custom_command(OUTPUT ${bbcmicro_roms}/${rom}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bbcmicro_roms}
      COMMAND ${CA65} -o ${bbcmicro_roms}/${rom}.o ${source}
      COMMAND ${LD65} -C ${dir}/bbcmicro/roms/mos.cfg -o ${bbcmicro_roms}/${rom}.bin ${bbcmicro_roms}/${rom}.o
      DEPENDS ${source} ${dir}/bbcmicro/roms/mos.cfg)
    list(APPEND bbcmicro_rom_binaries ${bbcmicro_roms}/${rom}.bin)
  endforeach()
  add_custom_target(bbcmicro_roms DEPENDS ${bbcmicro_rom_binaries})
  add_dependencies(${target} bbcmicro_roms)
  vybrm_path_definitions(${target} VYBRM_BBCMICRO_ROMS "${bbcmicro_roms}")
endif()

# The stand-in MOS through the session, as a user runs it with the harness: the core starts, boots to its
# teletext screen and makes its frames. It stands in for all three ROM files the default options ask for.
if(CA65 AND LD65)
  set(bbcmicro_system ${bbcmicro_roms}/system)
  add_custom_command(OUTPUT ${bbcmicro_system}/os12.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bbcmicro_system}
    COMMAND ${CMAKE_COMMAND} -E copy ${bbcmicro_roms}/testmos.bin ${bbcmicro_system}/os12.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${bbcmicro_roms}/testmos.bin ${bbcmicro_system}/basic.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${bbcmicro_roms}/testmos.bin ${bbcmicro_system}/dfs-2.26.rom
    DEPENDS ${bbcmicro_roms}/testmos.bin)
  add_custom_target(bbcmicro_system DEPENDS ${bbcmicro_system}/os12.rom)
  # The MOS's own rule sits in both targets; ordering them keeps a parallel build from running it twice at once.
  add_dependencies(bbcmicro_system bbcmicro_roms)
  add_dependencies(${target} bbcmicro_system vybrm_host)
  add_test(NAME host_harness_runs_bbcmicro_test_mos COMMAND $<TARGET_FILE:vybrm_host> --core brm_bbcmicro
    --system-dir ${bbcmicro_system} --seconds 2 --png ${CMAKE_CURRENT_BINARY_DIR}/bbcmicro-test-mos.png --status)
  set_tests_properties(host_harness_runs_bbcmicro_test_mos PROPERTIES LABELS machines
    PASS_REGULAR_EXPRESSION "\"started\":true,\"last_error\":\"\"")
endif()

# The Z80 test cartridges (ColecoVision BIOS and cartridge, SG-1000, Master System), assembled with pasmo
# when it is installed; the tests that run them skip without it.
vybrm_test_tool(PASMO pasmo)
if(PASMO)
  set(z80_cartridges ${CMAKE_CURRENT_BINARY_DIR}/z80-cartridges)
  set(z80_cartridge_sources ${dir}/cartridges)
  set(z80_cartridge_binaries "")
  foreach(pair coleco_bios:bin coleco_cartridge:col sg1000:sg mastersystem:sms mastersystem_palette:sms)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 program)
    list(GET parts 1 extension)
    add_custom_command(OUTPUT ${z80_cartridges}/${program}.${extension}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${z80_cartridges}
      COMMAND ${PASMO} --bin ${program}.asm ${z80_cartridges}/${program}.${extension}
      WORKING_DIRECTORY ${z80_cartridge_sources}
      DEPENDS ${z80_cartridge_sources}/${program}.asm ${z80_cartridge_sources}/tms_screen.inc)
    list(APPEND z80_cartridge_binaries ${z80_cartridges}/${program}.${extension})
  endforeach()
  add_custom_target(z80_cartridges DEPENDS ${z80_cartridge_binaries})
  add_dependencies(${target} z80_cartridges)
  vybrm_path_definitions(${target} VYBRM_Z80_CARTRIDGES "${z80_cartridges}")
endif()

# The cartridges run through the session, as a user runs them with the harness: each core starts and
# makes its frames. (The pictures themselves are checked by the machine tests.)
if(PASMO)
  add_custom_command(OUTPUT ${z80_cartridges}/system/coleco.rom
    COMMAND ${CMAKE_COMMAND} -E copy ${z80_cartridges}/coleco_bios.bin ${z80_cartridges}/system/coleco.rom
    DEPENDS ${z80_cartridges}/coleco_bios.bin)
  add_custom_target(z80_cartridge_system DEPENDS ${z80_cartridges}/system/coleco.rom)
  add_dependencies(z80_cartridge_system z80_cartridges)
  add_dependencies(${target} z80_cartridge_system vybrm_host)
  foreach(case "sms|brm_sms|mastersystem.sms" "colecovision|brm_colecovision|coleco_cartridge.col")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 core)
    list(GET parts 2 file)
    add_test(NAME host_harness_runs_${name}_test_cartridge COMMAND $<TARGET_FILE:vybrm_host> --core ${core}
      --system-dir ${z80_cartridges}/system --media cart0=${z80_cartridges}/${file} --seconds 2
      --png ${CMAKE_CURRENT_BINARY_DIR}/${name}-test-cartridge.png --status)
    set_tests_properties(host_harness_runs_${name}_test_cartridge PROPERTIES LABELS machines
      PASS_REGULAR_EXPRESSION "\"frame_gen\":1[12][0-9],\"started\":true,\"last_error\":\"\"")
  endforeach()
endif()

# The Electron's test operating system is 6502 source too, assembled the same way; the tests that boot
# it skip when the assembler is missing.
if(CA65 AND LD65)
  set(electron_rom_source ${dir}/electron/rom)
  set(electron_test_os ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.rom)
  add_custom_command(OUTPUT ${electron_test_os}
    COMMAND ${CA65} -o ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.o ${electron_rom_source}/testos.s
    COMMAND ${LD65} -C ${electron_rom_source}/testos.cfg -o ${electron_test_os}
            ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.o
    DEPENDS ${electron_rom_source}/testos.s ${electron_rom_source}/testos.cfg
    VERBATIM)
  add_custom_target(electron_test_os DEPENDS ${electron_test_os})
  add_dependencies(${target} electron_test_os)
  vybrm_path_definitions(${target} VYBRM_ELECTRON_TEST_OS "${electron_test_os}")
endif()

# The Electron runs as the default core through the host harness, which the tests start as a user would
# and whose PNG they read back.
find_package(PNG)
if(PNG_FOUND)
  add_dependencies(${target} vybrm_host)
  target_link_libraries(${target} PRIVATE PNG::PNG)
  vybrm_path_definitions(${target} VYBRM_HOST_PATH "$<TARGET_FILE:vybrm_host>")
endif()

# The Oric's stand-in BASIC ROM is 6502 source too, assembled the same way; the tests that boot it skip
# when the assembler is missing.
if(CA65 AND LD65)
  set(oric_rom_source ${dir}/oric/rom)
  set(oric_test_rom ${CMAKE_CURRENT_BINARY_DIR}/oric_testrom.rom)
  add_custom_command(OUTPUT ${oric_test_rom}
    COMMAND ${CA65} -o ${CMAKE_CURRENT_BINARY_DIR}/oric_testrom.o ${oric_rom_source}/testrom.s
    COMMAND ${LD65} -C ${oric_rom_source}/testrom.cfg -o ${oric_test_rom} ${CMAKE_CURRENT_BINARY_DIR}/oric_testrom.o
    DEPENDS ${oric_rom_source}/testrom.s ${oric_rom_source}/testrom.cfg
    VERBATIM)
  add_custom_target(oric_test_rom DEPENDS ${oric_test_rom})
  add_dependencies(${target} oric_test_rom)
  vybrm_path_definitions(${target} VYBRM_ORIC_TEST_ROM "${oric_test_rom}")
endif()

# The Oric disk interfaces' stand-in boot ROMs: one source for the three WD1770-family interfaces,
# assembled once for each, and a stand-in Pravetz BASIC with its 8DOS boot ROM.
if(CA65 AND LD65)
  set(oric_disk_source ${dir}/oric/diskrom)
  set(oric_disk_roms ${CMAKE_CURRENT_BINARY_DIR}/oric-disk-roms)
  set(oric_disk_rom_binaries "")
  foreach(entry microdisc:MICRODISC:rom8k:diskboot jasmin:JASMIN:rom2k:diskboot bd500:BD500:rom8k:diskboot
                pravetz:PRAVETZ:basic:pravetz 8dos:EIGHTDOS:8dos:8dos)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 rom)
    list(GET parts 1 define)
    list(GET parts 2 config)
    list(GET parts 3 source)
    add_custom_command(OUTPUT ${oric_disk_roms}/${rom}.rom
      COMMAND ${CMAKE_COMMAND} -E make_directory ${oric_disk_roms}
      COMMAND ${CA65} -D ${define} -o ${oric_disk_roms}/${rom}.o ${oric_disk_source}/${source}.s
      COMMAND ${LD65} -C ${oric_disk_source}/${config}.cfg -o ${oric_disk_roms}/${rom}.rom ${oric_disk_roms}/${rom}.o
      DEPENDS ${oric_disk_source}/${source}.s ${oric_disk_source}/${config}.cfg
      VERBATIM)
    list(APPEND oric_disk_rom_binaries ${oric_disk_roms}/${rom}.rom)
  endforeach()
  add_custom_target(oric_disk_roms DEPENDS ${oric_disk_rom_binaries})
  add_dependencies(${target} oric_disk_roms)
  vybrm_path_definitions(${target} VYBRM_ORIC_DISK_ROMS "${oric_disk_roms}")
endif()

# The Oric through the session, as a user runs it with the harness: the test ROM as its BASIC 1.1 boots
# and the core makes its frames and a PNG.
if(CA65 AND LD65)
  set(oric_system ${CMAKE_CURRENT_BINARY_DIR}/oric-system)
  add_custom_command(OUTPUT ${oric_system}/basic11.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${oric_system}
    COMMAND ${CMAKE_COMMAND} -E copy ${oric_test_rom} ${oric_system}/basic11.rom
    DEPENDS ${oric_test_rom})
  add_custom_target(oric_system DEPENDS ${oric_system}/basic11.rom)
  add_dependencies(oric_system oric_test_rom)
  add_dependencies(${target} oric_system vybrm_host)
  add_test(NAME host_harness_runs_oric_test_rom COMMAND $<TARGET_FILE:vybrm_host> --core brm_oric
    --system-dir ${oric_system} --seconds 2 --png ${CMAKE_CURRENT_BINARY_DIR}/oric-test-rom.png --status)
  set_tests_properties(host_harness_runs_oric_test_rom PROPERTIES LABELS machines
    PASS_REGULAR_EXPRESSION "\"started\":true,\"last_error\":\"\"")
endif()

# The Enterprise's stand-in for EXOS, assembled with pasmo.
include(${dir}/enterprise/tests.cmake)

# The Tube and its second processors, with their own test programs.
include(${dir}/bbcmicro/tube/tests.cmake)

# The ARM executor's self-checking test programs, assembled with binutils.
include(${dir}/archimedes/tests.cmake)

# The Apple II's test ROMs and character ROMs, assembled with ca65.
include(${dir}/appleii/tests.cmake)

# The Apple IIgs's test ROM, assembled with ca65.
include(${dir}/appleiigs/tests.cmake)

# The Atari 2600's test cartridges, assembled with dasm.
include(${dir}/atari2600/tests.cmake)

# The Atari ST's stand-in TOS and its AUTO-folder test program.
include(${dir}/atarist/tests.cmake)
include(${dir}/amiga/tests.cmake)

# The PC's boot floppies: boot sectors assembled with nasm on disks made with mtools.
include(${dir}/pccompatible/tests.cmake)

# The Macintosh's stand-in ROM, 68000 source assembled with binutils.
include(${dir}/macintosh/tests.cmake)

# The Apple IIgs ADB GLU's tests run the M50740 test firmware (its stand-in keyboard microcontroller
# program among them), assembled with ca65; they skip with a message without it.
include(${PROJECT_SOURCE_DIR}/tests/instruction_sets/m50740/firmware/firmware.cmake)
if(VYBRM_M50740_FIRMWARE)
  add_dependencies(${target} m50740_firmware)
  vybrm_path_definitions(${target} VYBRM_M50740_FIRMWARE "${VYBRM_M50740_FIRMWARE}")
endif()

# The typing tests drive sessions through the harness's own typing schedule, hearing the sessions as the
# harness does.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/host/HostTypist.cpp ${PROJECT_SOURCE_DIR}/host/HeardFromSession.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/host/HostTypist.cpp ${PROJECT_SOURCE_DIR}/host/HeardFromSession.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
