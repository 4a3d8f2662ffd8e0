# The Enterprise tests run a stand-in for EXOS, assembled here with pasmo; they skip without it.
vybrm_test_tool(PASMO pasmo)
if(PASMO)
  set(enterprise_rom ${CMAKE_CURRENT_BINARY_DIR}/enterprise/exos_standin.bin)
  add_custom_command(OUTPUT ${enterprise_rom}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/enterprise
    COMMAND ${PASMO} --bin ${dir}/enterprise/rom/exos_standin.asm ${enterprise_rom}
    DEPENDS ${dir}/enterprise/rom/exos_standin.asm)
  add_custom_target(enterprise_standin DEPENDS ${enterprise_rom})
  add_dependencies(${target} enterprise_standin)
  vybrm_path_definitions(${target} VYBRM_ENTERPRISE_STANDIN "${enterprise_rom}")
  set_property(GLOBAL PROPERTY VYBRM_ENTERPRISE_STANDIN ${enterprise_rom})
endif()

# And run through the host harness, as a user runs it, its picture read back from the harness's PNG.
find_package(PNG)
if(PASMO AND PNG_FOUND AND TARGET vybrm_host)
  target_link_libraries(${target} PRIVATE PNG::PNG)
  add_dependencies(${target} vybrm_host)
  vybrm_path_definitions(${target} VYBRM_ENTERPRISE_HARNESS "$<TARGET_FILE:vybrm_host>")
endif()
