# The ADB tests run the M50740 host firmware of the instruction-set tests, assembled with ca65; they skip
# with a message without it.
include(${PROJECT_SOURCE_DIR}/tests/instruction_sets/m50740/firmware/firmware.cmake)
if(VYBRM_M50740_FIRMWARE)
  add_dependencies(${target} m50740_firmware)
  vybrm_path_definitions(${target} VYBRM_M50740_FIRMWARE "${VYBRM_M50740_FIRMWARE}")
endif()
