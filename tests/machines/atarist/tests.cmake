# The Atari ST's stand-in TOSes (roms/*.s: for the bus and video tests, the MFP and ACIAs run in batches
# and the keyboard's link) and the TOS program that EmuTOS runs from a floppy's AUTO folder, all 68000
# source assembled with binutils; the floppy is made with mtools. The tests that need them skip without.
vybrm_test_tool(ST_M68K_AS m68k-linux-gnu-as)
vybrm_test_tool(ST_M68K_LD m68k-linux-gnu-ld)
vybrm_test_tool(ST_MFORMAT mformat)
vybrm_test_tool(ST_MCOPY mcopy)
vybrm_test_tool(ST_MMD mmd)
if(ST_M68K_AS AND ST_M68K_LD)
  set(atarist_roms ${CMAKE_CURRENT_BINARY_DIR}/atarist)
  set(st_as ${ST_M68K_AS} -m68000 --register-prefix-optional)
  set(atarist_outputs "")
  file(GLOB atarist_rom_sources ${dir}/atarist/roms/*.s)
  foreach(source ${atarist_rom_sources})
    get_filename_component(rom ${source} NAME_WE)
    add_custom_command(OUTPUT ${atarist_roms}/${rom}.img
      COMMAND ${CMAKE_COMMAND} -E make_directory ${atarist_roms}
      COMMAND ${st_as} -o ${atarist_roms}/${rom}.o ${source}
      COMMAND ${ST_M68K_LD} -Ttext=0xfc0000 -e 0xfc0000 --oformat=binary -o ${atarist_roms}/${rom}.img
        ${atarist_roms}/${rom}.o
      DEPENDS ${source})
    list(APPEND atarist_outputs ${atarist_roms}/${rom}.img)
  endforeach()
  add_custom_command(OUTPUT ${atarist_roms}/sttest.prg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${atarist_roms}
    COMMAND ${st_as} -o ${atarist_roms}/sttest.o ${dir}/atarist/auto/sttest.s
    COMMAND ${ST_M68K_LD} -Ttext=0 -e 0 --oformat=binary -o ${atarist_roms}/sttest.prg ${atarist_roms}/sttest.o
    DEPENDS ${dir}/atarist/auto/sttest.s)
  list(APPEND atarist_outputs ${atarist_roms}/sttest.prg)

  # A 720 KB boot floppy with the program in its AUTO folder.
  if(ST_MFORMAT AND ST_MCOPY AND ST_MMD)
    add_custom_command(OUTPUT ${atarist_roms}/autotest.st
      COMMAND ${CMAKE_COMMAND} -E remove -f ${atarist_roms}/autotest.st
      COMMAND ${ST_MFORMAT} -i ${atarist_roms}/autotest.st -C -f 720 -v STTEST ::
      COMMAND ${ST_MMD} -i ${atarist_roms}/autotest.st ::AUTO
      COMMAND ${ST_MCOPY} -i ${atarist_roms}/autotest.st ${atarist_roms}/sttest.prg ::AUTO/STTEST.PRG
      DEPENDS ${atarist_roms}/sttest.prg)
    list(APPEND atarist_outputs ${atarist_roms}/autotest.st)
  endif()

  add_custom_target(atarist_roms DEPENDS ${atarist_outputs})
  add_dependencies(${target} atarist_roms)
  vybrm_path_definitions(${target} VYBRM_ATARIST_ROMS "${atarist_roms}")
endif()
