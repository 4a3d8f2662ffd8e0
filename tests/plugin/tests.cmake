# The adapter's command and input tests drive sessions of the test machine that the session tests build.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/session/TestMachine.cpp)

# The host harness, run as a user runs it: it loads the plugin with dlopen and prints what the exports say.
add_dependencies(${target} vybrm_host)

add_test(NAME host_harness_lists_cores COMMAND $<TARGET_FILE:vybrm_host> --list-cores)
set_tests_properties(host_harness_lists_cores PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "brm_electron +Acorn Electron +fps 50 .*brm_amiga +Commodore Amiga +fps 50 +aspect 1.33333 +capabilities 0x407")

add_test(NAME host_harness_prints_schema COMMAND $<TARGET_FILE:vybrm_host> --schema brm_atari2600)
set_tests_properties(host_harness_prints_schema PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "^\\{\"core_id\":\"brm_atari2600\",.*\"key\":\"sample_rate\".*\\]\\}")

add_test(NAME host_harness_refuses_unknown_core COMMAND $<TARGET_FILE:vybrm_host> --schema brm)
set_tests_properties(host_harness_refuses_unknown_core PROPERTIES LABELS plugin WILL_FAIL TRUE)

# A folder of source files holds no media; an EXDos disk image is an Enterprise floppy.
add_test(NAME host_harness_probes COMMAND $<TARGET_FILE:vybrm_host> --probe ${CMAKE_CURRENT_SOURCE_DIR}/plugin)
set_tests_properties(host_harness_probes PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "^\\{\"detected\":false,\"candidates\":\\[\\]\\}")
add_test(NAME host_harness_probes_a_disk COMMAND $<TARGET_FILE:vybrm_host>
  --probe ${CMAKE_CURRENT_SOURCE_DIR}/analyser/fixtures/exdos-720k.img)
set_tests_properties(host_harness_probes_a_disk PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "^\\{\"detected\":true,\"core_id\":\"brm_enterprise\"")

add_test(NAME host_harness_version COMMAND $<TARGET_FILE:vybrm_host> --version)
set_tests_properties(host_harness_version PROPERTIES LABELS plugin PASS_REGULAR_EXPRESSION "^BRM-6c5abfaa \\(VYBRM v1\\)")

# A session run through the harness: it creates, starts and reports why a start fails, naming the cause.
add_test(NAME host_harness_reports_start_failure COMMAND $<TARGET_FILE:vybrm_host> --core brm_zxspectrum --frames 2)
set_tests_properties(host_harness_reports_start_failure PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "start failed: (Missing required ROM file\\(s\\) for Sinclair ZX Spectrum: |Failed to initialize BRM machine)")
