# The library is built in layers, one per top-level folder, each an object library that names the layers
# it may use. A layer's sources do not see the source tree's root: they see a folder of their own that
# holds only a link to their own folder, plus the same folders of the layers they use, so
# `#include "session/BRMSession.hpp"` written in machines/ names a file that is not there and the build
# stops. Adding a layer is one line in the top-level CMakeLists.txt, after the layers it uses.
#
# VYBRM_LAYER_OBJECTS collects every layer's objects, for the shared and static libraries.

set(VYBRM_LAYER_OBJECTS "")

# With VYBRM_UNITY, the sources of one folder are compiled as one translation unit: the headers that
# they share are read, and the templates that they all use instantiated, once for the folder rather than
# once for each file. Usage: vybrm_unity_by_folder(target root source...), the folders named relative to root.
function(vybrm_unity_by_folder target root)
  if(NOT VYBRM_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(source ${ARGN})
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH group ${root} ${folder})
    string(REPLACE "/" "_" group "${group}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${group}")
  endforeach()
endfunction()

# The fuzz build's coverage flags (VYBRM_COVERAGE_FLAGS) for a layer's objects: for the whole layer, or in
# a layer that VYBRM_COVERAGE_UNREACHED_LAYERS names for the sources that match VYBRM_COVERAGE_REACHED_SOURCES,
# which are then compiled one by one. Usage: vybrm_coverage(target layer source...)
function(vybrm_coverage target name)
  if(NOT name IN_LIST VYBRM_COVERAGE_UNREACHED_LAYERS)
    target_compile_options(${target} PRIVATE ${VYBRM_COVERAGE_FLAGS})
    return()
  endif()
  foreach(source ${ARGN})
    if(source MATCHES "${VYBRM_COVERAGE_REACHED_SOURCES}")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${VYBRM_COVERAGE_FLAGS}"
        SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The folder of links through which a layer's sources see headers.
function(vybrm_layer_view name out)
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# Usage: vybrm_layer(name [USES layer-or-library ...])
function(vybrm_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "USES")
  set(folder ${PROJECT_SOURCE_DIR}/${name})
  vybrm_layer_view(${name} view)
  if(IS_DIRECTORY ${folder} AND NOT EXISTS ${view}/${name})
    file(CREATE_LINK ${folder} ${view}/${name} SYMBOLIC)
  endif()

  set(uses "")
  foreach(use ${LAYER_USES})
    if(TARGET vybrm_${use})
      list(APPEND uses vybrm_${use})
    else()
      list(APPEND uses ${use})
    endif()
  endforeach()

  set(target vybrm_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${target} OBJECT ${sources})
    vybrm_unity_by_folder(${target} ${PROJECT_SOURCE_DIR} ${sources})
    set(scope PUBLIC)
    vybrm_warnings(${target})
    if(VYBRM_COVERAGE_FLAGS)
      vybrm_coverage(${target} ${name} ${sources})
    endif()
    set(VYBRM_LAYER_OBJECTS ${VYBRM_LAYER_OBJECTS} $<TARGET_OBJECTS:${target}> PARENT_SCOPE)
  else()
    # Headers only, or a folder still to come.
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${view})
  target_link_libraries(${target} ${scope} ${uses})
  set(VYBRM_LAYER_SCOPE_${name} ${scope} PARENT_SCOPE)
endfunction()

# A layer of single headers taken from other folders, for headers that layers below their folder need.
# Usage: vybrm_header_layer(name relative/path/to/header.hpp ...)
function(vybrm_header_layer name)
  vybrm_layer_view(${name} view)
  foreach(header ${ARGN})
    get_filename_component(directory ${view}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${directory})
    if(NOT EXISTS ${view}/${header})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
    endif()
  endforeach()
  add_library(vybrm_${name} INTERFACE)
  target_include_directories(vybrm_${name} INTERFACE ${view})
endfunction()
