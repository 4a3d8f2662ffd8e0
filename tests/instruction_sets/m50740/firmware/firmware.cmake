# The M50740 test firmware: the ca65 sources beside this file, assembled at build time into 4 KB images
# for 0x1000..0x1FFF (firmware.cfg). Include it, then, when VYBRM_M50740_FIRMWARE is not empty, add a
# dependency on the target m50740_firmware; the images are VYBRM_M50740_FIRMWARE/<source name>.bin.
# Without ca65 the variable is empty and the tests that run the firmware skip.
vybrm_test_tool(VYBRM_CA65 ca65)
vybrm_test_tool(VYBRM_LD65 ld65)
set(VYBRM_M50740_FIRMWARE "")
if(VYBRM_CA65 AND VYBRM_LD65)
  set(VYBRM_M50740_FIRMWARE ${PROJECT_BINARY_DIR}/m50740-firmware)
  if(NOT TARGET m50740_firmware)
    set(firmware_source ${CMAKE_CURRENT_LIST_DIR})
    file(GLOB firmware_programs ${firmware_source}/*.s)
    set(firmware_images "")
    foreach(program ${firmware_programs})
      get_filename_component(name ${program} NAME_WE)
      add_custom_command(OUTPUT ${VYBRM_M50740_FIRMWARE}/${name}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VYBRM_M50740_FIRMWARE}
        COMMAND ${VYBRM_CA65} -I ${firmware_source} -o ${VYBRM_M50740_FIRMWARE}/${name}.o ${program}
        COMMAND ${VYBRM_LD65} -C ${firmware_source}/firmware.cfg -o ${VYBRM_M50740_FIRMWARE}/${name}.bin
          ${VYBRM_M50740_FIRMWARE}/${name}.o
        DEPENDS ${program} ${firmware_source}/m50740.inc ${firmware_source}/adbbus.inc ${firmware_source}/firmware.cfg
        VERBATIM)
      list(APPEND firmware_images ${VYBRM_M50740_FIRMWARE}/${name}.bin)
    endforeach()
    add_custom_target(m50740_firmware DEPENDS ${firmware_images})
  endif()
endif()
