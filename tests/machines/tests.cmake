# The MSX tests run the host harness as a user runs it, to see the picture it saves.
add_dependencies(${target} vybrm_host)
target_compile_definitions(${target} PRIVATE VYBRM_HOST_PATH="$<TARGET_FILE:vybrm_host>")
