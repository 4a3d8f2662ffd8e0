# The harness's own tests run it as a user does, and read its exit status and what it printed.
if(TARGET vybrm_host)
  add_dependencies(${target} vybrm_host)
  vybrm_path_definitions(${target} VYBRM_HOST_PATH "$<TARGET_FILE:vybrm_host>")
endif()
