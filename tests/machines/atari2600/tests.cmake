# The Atari 2600's test cartridges: 6502 source in carts/, assembled here with dasm (raw binary output);
# the tests that run them skip without it. One source may make several cartridges, one per set of symbols
# defined on the command line: the paging tests build one cartridge for each scheme.
vybrm_test_tool(DASM dasm)
if(DASM)
  set(atari2600_carts ${CMAKE_CURRENT_BINARY_DIR}/atari2600-carts)
  set(atari2600_cart_sources ${dir}/atari2600/carts)
  set(atari2600_cart_binaries "")
  # cartridge|source|symbols (comma-separated NAME=VALUE)
  set(atari2600_cart_list
    "picture|picture|"
    "busy|busy|"
    "blanklines|blanklines|"
    "readback|readback|"
    "riot|riot|"
    "sound|sound|"
    "inputs|inputs|"
    "pal|frames|LINES=312"
    "ntsc|frames|LINES=262"
    "window_ntsc|window|LINES=262,BLANK=37,VISIBLE=192"
    "window_pal|window|LINES=312,BLANK=45,VISIBLE=228"
    "window_ntsc_242|window|LINES=262,BLANK=10,VISIBLE=242"
    "window_ntsc_250|window|LINES=262,BLANK=7,VISIBLE=250"
    "window_pal_300|window|LINES=312,BLANK=7,VISIBLE=300"
    "pitfall2|pitfall2|"
    "paging_commavid|paging|SCHEME=1"
    "paging_atari8k|paging|SCHEME=2"
    "paging_atari8k_superchip|paging|SCHEME=2,SUPERCHIP=1"
    "paging_atari16k|paging|SCHEME=3"
    "paging_atari16k_superchip|paging|SCHEME=3,SUPERCHIP=1"
    "paging_atari32k|paging|SCHEME=4"
    "paging_atari32k_superchip|paging|SCHEME=4,SUPERCHIP=1"
    "paging_activision|paging|SCHEME=5"
    "paging_parkerbros|paging|SCHEME=6"
    "paging_tigervision|paging|SCHEME=7"
    "paging_cbsramplus|paging|SCHEME=8"
    "paging_mnetwork|paging|SCHEME=9"
    "paging_megaboy|paging|SCHEME=10")
  foreach(entry ${atari2600_cart_list})
    string(REPLACE "|" ";" parts "${entry}|")
    list(GET parts 0 cart)
    list(GET parts 1 source)
    list(GET parts 2 symbols)
    set(defines "")
    if(symbols)
      string(REPLACE "," ";" symbol_list "${symbols}")
      foreach(symbol ${symbol_list})
        list(APPEND defines "-D${symbol}")
      endforeach()
    endif()
    add_custom_command(OUTPUT ${atari2600_carts}/${cart}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${atari2600_carts}
      COMMAND ${DASM} ${atari2600_cart_sources}/${source}.asm -I${atari2600_cart_sources} -f3 ${defines}
              -o${atari2600_carts}/${cart}.bin -l${atari2600_carts}/${cart}.lst
      DEPENDS ${atari2600_cart_sources}/${source}.asm ${atari2600_cart_sources}/console.inc
      VERBATIM)
    list(APPEND atari2600_cart_binaries ${atari2600_carts}/${cart}.bin)
  endforeach()
  add_custom_target(atari2600_carts DEPENDS ${atari2600_cart_binaries})
  add_dependencies(${target} atari2600_carts vybrm_host)
  vybrm_path_definitions(${target} VYBRM_ATARI2600_CARTS "${atari2600_carts}")
  set_property(GLOBAL PROPERTY VYBRM_ATARI2600_CARTS ${atari2600_carts})
endif()
