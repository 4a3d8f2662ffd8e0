# The Z80 test cartridges (ColecoVision BIOS and cartridge, SG-1000, Master System), assembled with pasmo
# when it is installed; the tests that run them skip without it.
find_program(PASMO pasmo)
if(PASMO)
  set(z80_cartridges ${CMAKE_CURRENT_BINARY_DIR}/z80-cartridges)
  set(z80_cartridge_sources ${dir}/cartridges)
  set(z80_cartridge_binaries "")
  foreach(pair coleco_bios:bin coleco_cartridge:col sg1000:sg mastersystem:sms)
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
  target_compile_definitions(${target} PRIVATE VYBRM_Z80_CARTRIDGES="${z80_cartridges}")
endif()
