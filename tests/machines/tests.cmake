# The MSX tests run the host harness as a user runs it, to see the picture it saves.
add_dependencies(${target} vybrm_host)
target_compile_definitions(${target} PRIVATE VYBRM_HOST_PATH="$<TARGET_FILE:vybrm_host>")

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
