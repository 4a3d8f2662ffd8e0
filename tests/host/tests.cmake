# The harness's own tests run it as a user does, and read its exit status, what it printed and the PNG it
# wrote.
if(TARGET vybrm_host)
  add_dependencies(${target} vybrm_host)
  vybrm_path_definitions(${target} VYBRM_HOST_PATH "$<TARGET_FILE:vybrm_host>")
endif()
find_package(PNG)
if(PNG_FOUND)
  target_link_libraries(${target} PRIVATE PNG::PNG)
endif()
