# The stand-in ROMs of the Commodore tests: 6502 source kept beside them, assembled with ca65 at build
# time (roms/<layout>/*.s linked with roms/<layout>.cfg); their tests skip when ca65 is not installed.
find_program(CA65 ca65)
find_program(LD65 ld65)
if(CA65 AND LD65)
  set(commodore_roms ${CMAKE_CURRENT_BINARY_DIR}/commodore-roms)
  file(GLOB commodore_rom_sources ${dir}/commodore/roms/*/*.s)
  set(commodore_rom_binaries "")
  foreach(source ${commodore_rom_sources})
    get_filename_component(rom ${source} NAME_WE)
    get_filename_component(layout_dir ${source} DIRECTORY)
    get_filename_component(layout ${layout_dir} NAME)
    add_custom_command(OUTPUT ${commodore_roms}/${rom}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${commodore_roms}
      COMMAND ${CA65} -I ${dir}/commodore/roms -o ${commodore_roms}/${rom}.o ${source}
      COMMAND ${LD65} -C ${dir}/commodore/roms/${layout}.cfg -o ${commodore_roms}/${rom}.bin ${commodore_roms}/${rom}.o
      DEPENDS ${source} ${dir}/commodore/roms/${layout}.cfg)
    list(APPEND commodore_rom_binaries ${commodore_roms}/${rom}.bin)
  endforeach()
  add_custom_target(commodore_roms DEPENDS ${commodore_rom_binaries})
  add_dependencies(${target} commodore_roms)
  target_compile_definitions(${target} PRIVATE VYBRM_COMMODORE_ROMS="${commodore_roms}")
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
  target_compile_definitions(${target} PRIVATE VYBRM_BBCMICRO_ROMS="${bbcmicro_roms}")
endif()
