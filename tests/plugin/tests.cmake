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

add_test(NAME host_harness_refuses_unknown_core COMMAND $<TARGET_FILE:vybrm_host> --schema brm_nonesuch)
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

# The harness checks what a person types against the library's own lists, and says what is wrong.
add_test(NAME host_harness_probe_exit_status_tells_nothing_was_found
  COMMAND $<TARGET_FILE:vybrm_host> --probe ${CMAKE_CURRENT_SOURCE_DIR}/plugin)
set_tests_properties(host_harness_probe_exit_status_tells_nothing_was_found PROPERTIES LABELS plugin WILL_FAIL TRUE)
add_test(NAME host_harness_probe_of_nothing_fails COMMAND $<TARGET_FILE:vybrm_host> --probe /no/such/file.tap)
set_tests_properties(host_harness_probe_of_nothing_fails PROPERTIES LABELS plugin WILL_FAIL TRUE)
add_test(NAME host_harness_schema_lists_bays COMMAND $<TARGET_FILE:vybrm_host> --schema brm_zxspectrum)
set_tests_properties(host_harness_schema_lists_bays PROPERTIES LABELS plugin
  PASS_REGULAR_EXPRESSION "\nbay tape0: Cassette Deck \\(tape\\) tap\\|tzx\\|csw\nbay fdd0: [^\n]*\nbay snap0: ")
# Each case: a name, the arguments separated by commas, and what the harness must say.
foreach(case
    "unknown_run_core|--core,brm_nosuch|there is no core brm_nosuch. the cores are: .*brm_zxspectrum"
    "unknown_option|--core,brm_zxspectrum,--option,modle=48K|has no such option. its options are: model "
    "bad_choice|--core,brm_zxspectrum,--option,model=49K|model=49K: not one of 16K 48K 128K"
    "bad_number|--core,brm_zxspectrum,--option,crt_brightness=nan|crt_brightness=nan: not a whole number")
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" matched "${case}")
  set(name "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" arguments "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  add_test(NAME host_harness_refuses_${name} COMMAND $<TARGET_FILE:vybrm_host> ${arguments})
  set_tests_properties(host_harness_refuses_${name} PROPERTIES LABELS plugin PASS_REGULAR_EXPRESSION "${expected}")
endforeach()
if(EXISTS ${VYBRM_TESTDATA}/roms/ZXSpectrum/48.rom OR VYBRM_REQUIRE_TESTDATA)
  add_test(NAME host_harness_status_names_the_model COMMAND $<TARGET_FILE:vybrm_host> --core brm_zxspectrum
    --system-dir ${VYBRM_TESTDATA}/roms/ZXSpectrum --option model=48K --frames 2 --status)
  set_tests_properties(host_harness_status_names_the_model PROPERTIES LABELS plugin
    PASS_REGULAR_EXPRESSION "\"started\":true.*\nmodel: 48K \\(as given\\)")
endif()
