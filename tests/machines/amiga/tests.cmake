# The Amiga's stand-in Kickstart, 68000 source assembled with binutils at build time; the tests that run it
# skip without the assembler.
vybrm_test_tool(AMIGA_M68K_AS m68k-linux-gnu-as)
vybrm_test_tool(AMIGA_M68K_LD m68k-linux-gnu-ld)
if(AMIGA_M68K_AS AND AMIGA_M68K_LD)
  set(amiga_roms ${CMAKE_CURRENT_BINARY_DIR}/amiga)
  add_custom_command(OUTPUT ${amiga_roms}/kicktest.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_roms}
    COMMAND ${AMIGA_M68K_AS} -m68000 --register-prefix-optional -o ${amiga_roms}/kicktest.o
      ${dir}/amiga/roms/kicktest.s
    COMMAND ${AMIGA_M68K_LD} -Ttext=0xfc0000 -e 0xfc0000 --oformat=binary -o ${amiga_roms}/kicktest.rom
      ${amiga_roms}/kicktest.o
    DEPENDS ${dir}/amiga/roms/kicktest.s)
  add_custom_target(amiga_roms DEPENDS ${amiga_roms}/kicktest.rom)
  add_dependencies(${target} amiga_roms)
  vybrm_path_definitions(${target} VYBRM_AMIGA_ROMS "${amiga_roms}")
endif()
