# The SCSI disk driver that a bare Macintosh volume presents behind its made-up partition map is 68000
# code of our own (storage/MassStorage/Encodings/MacintoshDriver.s), assembled with binutils when the
# library is built and compiled in as an array of bytes. scripts/setup installs binutils-m68k-linux-gnu.
find_program(VYBRM_M68K_AS m68k-linux-gnu-as)
find_program(VYBRM_M68K_LD m68k-linux-gnu-ld)
if(NOT VYBRM_M68K_AS OR NOT VYBRM_M68K_LD)
  message(FATAL_ERROR "The library's Macintosh disk driver is assembled with m68k-linux-gnu-as and "
                      "m68k-linux-gnu-ld: install binutils-m68k-linux-gnu (scripts/setup does)")
endif()

set(driver_source ${PROJECT_SOURCE_DIR}/storage/MassStorage/Encodings/MacintoshDriver.s)
set(driver_output ${PROJECT_BINARY_DIR}/generated/storage/MassStorage/Encodings)
add_custom_command(OUTPUT ${driver_output}/MacintoshDriver.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${driver_output}
  COMMAND ${VYBRM_M68K_AS} -m68000 --register-prefix-optional -o ${driver_output}/MacintoshDriver.o ${driver_source}
  COMMAND ${VYBRM_M68K_LD} -Ttext=0 -e 0 --oformat=binary -o ${driver_output}/MacintoshDriver.bin
    ${driver_output}/MacintoshDriver.o
  COMMAND ${CMAKE_COMMAND} -DINPUT=${driver_output}/MacintoshDriver.bin -DOUTPUT=${driver_output}/MacintoshDriver.inc
    -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  DEPENDS ${driver_source} ${PROJECT_SOURCE_DIR}/cmake/EmbedBinary.cmake
  VERBATIM)
target_sources(vybrm_storage PRIVATE ${driver_output}/MacintoshDriver.inc)
target_include_directories(vybrm_storage PRIVATE ${PROJECT_BINARY_DIR}/generated)
