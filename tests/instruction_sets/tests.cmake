# The x86 decoder's instruction streams are assembled with nasm at build time; the tests read the listings
# (bytes and expected text per line) and skip with a message when nasm was not found.
vybrm_test_tool(VYBRM_NASM nasm)
if(VYBRM_NASM)
  set(x86_stream_dir ${CMAKE_CURRENT_BINARY_DIR}/x86_streams)
  file(GLOB x86_streams CONFIGURE_DEPENDS ${dir}/x86/*.asm)
  set(x86_listings "")
  foreach(stream ${x86_streams})
    get_filename_component(stem ${stream} NAME_WE)
    add_custom_command(OUTPUT ${x86_stream_dir}/${stem}.lst
      COMMAND ${CMAKE_COMMAND} -E make_directory ${x86_stream_dir}
      COMMAND ${VYBRM_NASM} -w-all -f bin -l ${x86_stream_dir}/${stem}.lst -o ${x86_stream_dir}/${stem}.bin ${stream}
      DEPENDS ${stream}
      VERBATIM)
    list(APPEND x86_listings ${x86_stream_dir}/${stem}.lst)
  endforeach()
  add_custom_target(x86_streams DEPENDS ${x86_listings})
  add_dependencies(${target} x86_streams)
  vybrm_path_definitions(${target} VYBRM_X86_STREAMS "${x86_stream_dir}")
endif()

# The x86 execution test programs, assembled to flat binaries with nasm; their test skips without it.
if(VYBRM_NASM)
  set(x86_program_dir ${CMAKE_CURRENT_BINARY_DIR}/x86_programs)
  set(x86_program_source ${dir}/x86/programs)
  file(GLOB x86_programs CONFIGURE_DEPENDS ${x86_program_source}/*.asm)
  set(x86_program_binaries "")
  foreach(program ${x86_programs})
    get_filename_component(stem ${program} NAME_WE)
    add_custom_command(OUTPUT ${x86_program_dir}/${stem}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${x86_program_dir}
      COMMAND ${VYBRM_NASM} -I ${x86_program_source}/ -f bin -o ${x86_program_dir}/${stem}.bin ${program}
      DEPENDS ${program} ${x86_program_source}/common.inc
      VERBATIM)
    list(APPEND x86_program_binaries ${x86_program_dir}/${stem}.bin)
  endforeach()
  add_custom_target(x86_programs DEPENDS ${x86_program_binaries})
  add_dependencies(${target} x86_programs)
  vybrm_path_definitions(${target} VYBRM_X86_PROGRAMS "${x86_program_dir}")
endif()

# The M50740 test firmware, assembled with ca65; the tests that run it skip with a message without it.
include(${dir}/m50740/firmware/firmware.cmake)
if(VYBRM_M50740_FIRMWARE)
  add_dependencies(${target} m50740_firmware)
  vybrm_path_definitions(${target} VYBRM_M50740_FIRMWARE "${VYBRM_M50740_FIRMWARE}")
endif()
