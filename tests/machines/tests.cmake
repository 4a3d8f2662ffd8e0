# The Electron's test operating system is 6502 source, assembled with ca65 as the tests are built; the
# tests that boot it skip when the assembler is missing.
find_program(VYBRM_CA65 ca65)
find_program(VYBRM_LD65 ld65)
if(VYBRM_CA65 AND VYBRM_LD65)
  set(electron_rom_source ${dir}/electron/rom)
  set(electron_test_os ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.rom)
  add_custom_command(OUTPUT ${electron_test_os}
    COMMAND ${VYBRM_CA65} -o ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.o ${electron_rom_source}/testos.s
    COMMAND ${VYBRM_LD65} -C ${electron_rom_source}/testos.cfg -o ${electron_test_os}
            ${CMAKE_CURRENT_BINARY_DIR}/electron_testos.o
    DEPENDS ${electron_rom_source}/testos.s ${electron_rom_source}/testos.cfg
    VERBATIM)
  add_custom_target(electron_test_os DEPENDS ${electron_test_os})
  add_dependencies(${target} electron_test_os)
  target_compile_definitions(${target} PRIVATE VYBRM_ELECTRON_TEST_OS="${electron_test_os}")
endif()

# The Electron runs as the default core through the host harness, which the tests start as a user would
# and whose PNG they read back.
find_package(PNG)
if(PNG_FOUND)
  add_dependencies(${target} vybrm_host)
  target_link_libraries(${target} PRIVATE PNG::PNG)
  target_compile_definitions(${target} PRIVATE VYBRM_HOST_PATH="$<TARGET_FILE:vybrm_host>")
endif()
