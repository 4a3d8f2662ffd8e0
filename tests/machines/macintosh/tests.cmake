# The Macintosh's stand-in ROM, 68000 source assembled with binutils and linked at the ROM's own place;
# the tests that run it skip without the assembler.
vybrm_test_tool(MAC_M68K_AS m68k-linux-gnu-as)
vybrm_test_tool(MAC_M68K_LD m68k-linux-gnu-ld)
if(MAC_M68K_AS AND MAC_M68K_LD)
  set(macintosh_roms ${CMAKE_CURRENT_BINARY_DIR}/macintosh)
  add_custom_command(OUTPUT ${macintosh_roms}/mactest.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${macintosh_roms}
    COMMAND ${MAC_M68K_AS} -m68000 --register-prefix-optional -o ${macintosh_roms}/mactest.o
      ${dir}/macintosh/roms/mactest.s
    COMMAND ${MAC_M68K_LD} -Ttext=0x400000 -e 0x400000 --oformat=binary -o ${macintosh_roms}/mactest.rom
      ${macintosh_roms}/mactest.o
    DEPENDS ${dir}/macintosh/roms/mactest.s)
  add_custom_target(macintosh_roms DEPENDS ${macintosh_roms}/mactest.rom)
  add_dependencies(${target} macintosh_roms)
  vybrm_path_definitions(${target} VYBRM_MACINTOSH_ROMS "${macintosh_roms}")
endif()
