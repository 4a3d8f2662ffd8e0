# The ARM test programs and the machine's test ROMs, assembled for the ARM2 with binutils when it is
# installed (binutils-arm-none-eabi); their tests skip without it. The programs run from address 0;
# the ROMs from the ROM area, their first word being the reset branch that address 0 shows once.
vybrm_test_tool(ARM_AS arm-none-eabi-as)
vybrm_test_tool(ARM_LD arm-none-eabi-ld)
vybrm_test_tool(ARM_OBJCOPY arm-none-eabi-objcopy)
if(ARM_AS AND ARM_LD AND ARM_OBJCOPY)
  # Assembles every .s of `folder` (which may include the folder's .inc files) linked at `address` into
  # `output`.
  function(vybrm_arm_binaries target folder address output)
    file(GLOB sources ${folder}/*.s)
    file(GLOB includes ${folder}/*.inc)
    set(binaries "")
    foreach(source ${sources})
      get_filename_component(program ${source} NAME_WE)
      add_custom_command(OUTPUT ${output}/${program}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output}
        COMMAND ${ARM_AS} -mcpu=arm2 -W -I ${folder} -o ${output}/${program}.o ${source}
        COMMAND ${ARM_LD} -Ttext=${address} -e ${address} -o ${output}/${program}.elf ${output}/${program}.o
        COMMAND ${ARM_OBJCOPY} -O binary ${output}/${program}.elf ${output}/${program}.bin
        DEPENDS ${source} ${includes})
      list(APPEND binaries ${output}/${program}.bin)
    endforeach()
    add_custom_target(${target} DEPENDS ${binaries})
  endfunction()

  set(arm_programs ${CMAKE_CURRENT_BINARY_DIR}/arm-programs)
  set(arm_roms ${CMAKE_CURRENT_BINARY_DIR}/arm-roms)
  vybrm_arm_binaries(arm_programs ${dir}/archimedes/programs 0 ${arm_programs})
  vybrm_arm_binaries(arm_roms ${dir}/archimedes/roms 0x3800000 ${arm_roms})
  add_dependencies(${target} arm_programs arm_roms)
  set_property(GLOBAL PROPERTY VYBRM_ARM_ROMS ${arm_roms})
  vybrm_path_definitions(${target} VYBRM_ARM_PROGRAMS "${arm_programs}" VYBRM_ARM_ROMS "${arm_roms}")
endif()
