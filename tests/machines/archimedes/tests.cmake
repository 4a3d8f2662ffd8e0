# The ARM test programs, assembled for the ARM2 with binutils when it is installed
# (binutils-arm-none-eabi); their tests skip without it. Each is linked to run from address 0.
vybrm_test_tool(ARM_AS arm-none-eabi-as)
vybrm_test_tool(ARM_LD arm-none-eabi-ld)
vybrm_test_tool(ARM_OBJCOPY arm-none-eabi-objcopy)
if(ARM_AS AND ARM_LD AND ARM_OBJCOPY)
  set(arm_programs ${CMAKE_CURRENT_BINARY_DIR}/arm-programs)
  file(GLOB arm_sources ${dir}/archimedes/programs/*.s)
  set(arm_binaries "")
  foreach(source ${arm_sources})
    get_filename_component(program ${source} NAME_WE)
    add_custom_command(OUTPUT ${arm_programs}/${program}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arm_programs}
      COMMAND ${ARM_AS} -mcpu=arm2 -W -I ${dir}/archimedes/programs -o ${arm_programs}/${program}.o ${source}
      COMMAND ${ARM_LD} -Ttext=0 -e 0 -o ${arm_programs}/${program}.elf ${arm_programs}/${program}.o
      COMMAND ${ARM_OBJCOPY} -O binary ${arm_programs}/${program}.elf ${arm_programs}/${program}.bin
      DEPENDS ${source} ${dir}/archimedes/programs/common.inc)
    list(APPEND arm_binaries ${arm_programs}/${program}.bin)
  endforeach()
  add_custom_target(arm_programs DEPENDS ${arm_binaries})
  add_dependencies(${target} arm_programs)
  target_compile_definitions(${target} PRIVATE VYBRM_ARM_PROGRAMS="${arm_programs}")
endif()
