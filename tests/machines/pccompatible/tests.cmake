# The PC's boot floppies: boot sectors assembled with nasm and placed on 360 KB FAT12 disks made with
# mtools, one to read its whole disk through INT 13h and one to echo keys read through INT 16h. The
# tests that boot them skip without the tools.
vybrm_test_tool(PC_NASM nasm)
vybrm_test_tool(PC_MFORMAT mformat)
vybrm_test_tool(PC_MCOPY mcopy)
if(PC_NASM AND PC_MFORMAT AND PC_MCOPY)
  set(pc_disks ${CMAKE_CURRENT_BINARY_DIR}/pccompatible)
  set(pc_disk_outputs "")
  foreach(disk readdisk keyecho displaymodes)
    add_custom_command(OUTPUT ${pc_disks}/${disk}.img
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pc_disks}
      COMMAND ${PC_NASM} -I ${dir}/pccompatible/disks/ -f bin -o ${pc_disks}/${disk}.bin ${dir}/pccompatible/disks/${disk}.asm
      COMMAND ${CMAKE_COMMAND} -E remove -f ${pc_disks}/${disk}.img
      COMMAND ${PC_MFORMAT} -i ${pc_disks}/${disk}.img -C -f 360 -B ${pc_disks}/${disk}.bin ::
      COMMAND ${PC_MCOPY} -i ${pc_disks}/${disk}.img ${dir}/pccompatible/disks/${disk}.asm ::SOURCE.ASM
      DEPENDS ${dir}/pccompatible/disks/${disk}.asm ${dir}/pccompatible/disks/bootsector.inc)
    list(APPEND pc_disk_outputs ${pc_disks}/${disk}.img)
  endforeach()
  add_custom_target(pc_disks DEPENDS ${pc_disk_outputs})
  add_dependencies(${target} pc_disks)
  vybrm_path_definitions(${target} VYBRM_PC_DISKS "${pc_disks}")
endif()

# Test ROMs that take GLaBIOS's place, assembled with nasm.
if(PC_NASM)
  set(pc_rom_outputs "")
  foreach(rom repstring atbios busyscreen)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pccompatible/${rom}.rom
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/pccompatible
      COMMAND ${PC_NASM} -I ${dir}/pccompatible/roms/ -f bin -o ${CMAKE_CURRENT_BINARY_DIR}/pccompatible/${rom}.rom ${dir}/pccompatible/roms/${rom}.asm
      DEPENDS ${dir}/pccompatible/roms/${rom}.asm ${dir}/pccompatible/roms/testrom.inc ${dir}/pccompatible/roms/workload.inc)
    list(APPEND pc_rom_outputs ${CMAKE_CURRENT_BINARY_DIR}/pccompatible/${rom}.rom)
  endforeach()
  add_custom_target(pc_roms DEPENDS ${pc_rom_outputs})
  add_dependencies(${target} pc_roms)
  vybrm_path_definitions(${target} VYBRM_PC_ROMS "${CMAKE_CURRENT_BINARY_DIR}/pccompatible")
endif()
