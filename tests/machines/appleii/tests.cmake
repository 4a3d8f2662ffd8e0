# The Apple II tests' own ROMs (no Apple ROM may be shared): a test program standing in for the system
# ROM in the II/II+ and IIe layouts, and character ROMs made from a small font of their own, all 6502
# source in appleii/rom assembled with ca65; the tests that run them skip without it.
vybrm_test_tool(CA65 ca65)
vybrm_test_tool(LD65 ld65)
if(CA65 AND LD65)
  set(appleii_rom_source ${dir}/appleii/rom)
  set(appleii_roms ${CMAKE_CURRENT_BINARY_DIR}/appleii-roms)
  set(appleii_rom_binaries "")
  # name : assembler definition (or NONE) : source : linker configuration
  foreach(entry ii:NONE:testrom:ii iie:IIE:testrom:iie charset:NONE:charset:charset charset-iie:IIE:charset:charset
                boot16:NONE:boot16:boot16 bootsector:NONE:bootsector:bootsector tone:NONE:tone:bootsector
                mockingboard:NONE:mockingboard:mockingboard mockingboard_runs:NONE:mockingboard_runs:mockingboard
                scsi:NONE:scsi:scsi)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 rom)
    list(GET parts 1 define)
    list(GET parts 2 source)
    list(GET parts 3 config)
    set(define_flags "")
    if(NOT define STREQUAL "NONE")
      set(define_flags -D ${define})
    endif()
    add_custom_command(OUTPUT ${appleii_roms}/${rom}.rom
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appleii_roms}
      COMMAND ${CA65} ${define_flags} -I ${appleii_rom_source} -o ${appleii_roms}/${rom}.o ${appleii_rom_source}/${source}.s
      COMMAND ${LD65} -C ${appleii_rom_source}/${config}.cfg -o ${appleii_roms}/${rom}.rom ${appleii_roms}/${rom}.o
      DEPENDS ${appleii_rom_source}/${source}.s ${appleii_rom_source}/${config}.cfg ${appleii_rom_source}/font.inc
      VERBATIM)
    list(APPEND appleii_rom_binaries ${appleii_roms}/${rom}.rom)
  endforeach()

  # The Disk II's sequencer ROM, from the controller tests' logic, and a disk holding the boot sector.
  add_executable(appleii_test_media ${appleii_rom_source}/test_media.cc)
  target_include_directories(appleii_test_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_command(OUTPUT ${appleii_roms}/sequencer.rom ${appleii_roms}/disk.do
    COMMAND appleii_test_media ${appleii_roms}/sequencer.rom ${appleii_roms}/bootsector.rom ${appleii_roms}/disk.do
    DEPENDS appleii_test_media ${appleii_roms}/bootsector.rom)
  list(APPEND appleii_rom_binaries ${appleii_roms}/sequencer.rom ${appleii_roms}/disk.do)

  # A system directory as a user would make one: the test ROMs under the catalogue's file names.
  set(appleii_system ${appleii_roms}/system)
  set(appleii_system_files "")
  foreach(pair ii:apple2o.rom ii:apple2.rom charset:apple2-character.rom iie:apple2eu.rom
               charset-iie:apple2eu-character.rom iie:apple2e.rom charset-iie:apple2e-character.rom
               boot16:boot-16.rom sequencer:state-machine-16.rom scsi:scsi.rom)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 rom)
    list(GET parts 1 file)
    add_custom_command(OUTPUT ${appleii_system}/${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appleii_system}
      COMMAND ${CMAKE_COMMAND} -E copy ${appleii_roms}/${rom}.rom ${appleii_system}/${file}
      DEPENDS ${appleii_roms}/${rom}.rom)
    list(APPEND appleii_system_files ${appleii_system}/${file})
  endforeach()

  add_custom_target(appleii_roms DEPENDS ${appleii_rom_binaries} ${appleii_system_files})
  add_dependencies(${target} appleii_roms vybrm_host)
  vybrm_path_definitions(${target} VYBRM_APPLEII_ROMS "${appleii_roms}")
  set_property(GLOBAL PROPERTY VYBRM_APPLEII_ROMS ${appleii_roms})
endif()
