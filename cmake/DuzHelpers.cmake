# duz_glob_sources(<out-var> <folder>...): every .cpp below the folders.
function(duz_glob_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# duz_test_suite(<name> FOLDER <tests-folder> LINK <libs...> [NETWORK]
#                [SHARDS <n>] [PCH <headers...>])
# One GoogleTest executable for one folder of tests (not recursive). Its files
# are compiled in unity units of DUZ_TEST_UNITY_BATCH and without optimisation:
# the code under test keeps its own flags, and the suites' template-heavy
# assertions then build in a fraction of the time. Every test runs with Qt's
# offscreen platform.
# CTest runs the suite as SHARDS processes (GoogleTest's sharding; default 1),
# since starting an instrumented process costs more than most tests do.
# NETWORK: the suite's tests are registered one by one and run each in a
# private network namespace of their own (scripts/in-netns), so nothing they
# send reaches a real interface.
# With DUZ_PCH, GoogleTest and GoogleMock, and the project headers PCH names
# (the ones most of the suite's files include), are parsed once per suite.
function(duz_test_suite name)
  cmake_parse_arguments(ARG "NETWORK" "FOLDER;SHARDS" "LINK;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_FOLDER}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} duz_test_support GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DUZ_TEST_UNITY_BATCH})
  target_compile_options(${name} PRIVATE -O0)
  if(DUZ_PCH)
    list(TRANSFORM ARG_PCH PREPEND "${CMAKE_SOURCE_DIR}/")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ARG_PCH})
    # ccache stores objects built over a precompiled header only when told
    # that their macros and time stamps may be ignored.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
    endif()
  endif()
  if(ARG_NETWORK)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/in-netns)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(test ${name})
    if(ARG_SHARDS GREATER 1)
      set(test ${name}.${i})
    endif()
    add_test(NAME ${test} COMMAND ${name})
    # Long shards first, so that no core waits at the end of the run.
    set_tests_properties(${test} PROPERTIES TIMEOUT 300 COST ${ARG_SHARDS}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# duz_fuzz_target(<name> SOURCE <file> LINK <libs...>)
# With DUZ_FUZZ: a libFuzzer binary fuzz_<name>. Otherwise: a runner that feeds
# every file of fuzz/corpus/<name>/ to the target, registered with CTest.
function(duz_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "LINK" ${ARGN})
  if(DUZ_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINK})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  else()
    add_executable(fuzz_${name}_corpus ${ARG_SOURCE})
    # The harness only hands bytes over; the code it reaches keeps its flags.
    target_compile_options(fuzz_${name}_corpus PRIVATE -O0)
    target_link_libraries(fuzz_${name}_corpus PRIVATE ${ARG_LINK} duz_corpus_runner_main)
    add_test(NAME fuzz_corpus.${name}
      COMMAND fuzz_${name}_corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# duz_benchmark(<name> SOURCES <files...> LINK <libs...>)
function(duz_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LINK} benchmark::benchmark benchmark::benchmark_main)
  # Benchmarks, like tests, may reach both sides and tests/support/.
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# duz_include_root(<out-var> <folder>): a folder in the build tree that holds
# only a link to <folder>, under the folder's own name. A target whose include
# path is that root names its headers "<folder name>/..." and cannot reach the
# folders beside <folder>.
function(duz_include_root out folder)
  get_filename_component(leaf ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${leaf})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${leaf} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# duz_library(<name> <STATIC|SHARED> FOLDERS <dirs...> [EXCLUDE <regex>]
#             [SOURCES <files...>] [ROOT <include-dir>] [LINK <libs...>] [UNITY])
# A library over every source below the folders (less EXCLUDE, plus SOURCES).
# ROOT is its public include folder (default: the repository). While a folder
# has no source yet the target is an interface library, so dependants link it
# all the same.
# UNITY: its sources compile in unity units of DUZ_UNITY_BATCH files (0: one
# unit for the library), since parsing the shared headers costs most of a
# file's compile time. A file that compiles itself once per CPU target
# (Highway's foreach_target) stays a unit of its own.
function(duz_library name type)
  cmake_parse_arguments(ARG "UNITY" "EXCLUDE;ROOT" "FOLDERS;SOURCES;LINK" ${ARGN})
  duz_glob_sources(sources ${ARG_FOLDERS})
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(APPEND sources ${ARG_SOURCES})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_SOURCE_DIR})
  endif()
  if(sources)
    add_library(${name} ${type} ${sources})
    target_include_directories(${name} PUBLIC ${ARG_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    if(ARG_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DUZ_UNITY_BATCH})
      foreach(source IN LISTS sources)
        file(STRINGS ${source} per_target REGEX "hwy/foreach_target\\.h")
        if(per_target)
          set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
  duz_layer(${name} FOLDERS ${ARG_FOLDERS})
endfunction()

# duz_layer(<target> FOLDERS <dirs...>): records the target as a layer of the
# layering test, owning the folders (and what is below them that no other
# layer owns).
function(duz_layer name)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(paths)
  foreach(dir IN LISTS ARG_FOLDERS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    list(APPEND paths "${rel}/")
  endforeach()
  set_property(TARGET ${name} PROPERTY DUZ_LAYER_PATHS ${paths})
  set_property(GLOBAL APPEND PROPERTY DUZ_LAYERS ${name})
endfunction()

# duz_check_layer_sources(<layer> <layers>): every source of the layer lies
# in a folder of its own, not in one that another layer owns (one folder, one
# layer: no file is built with a target other than its folder's).
function(duz_check_layer_sources layer layers)
  get_target_property(kind ${layer} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(sources ${layer} SOURCES)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    set(owner)
    set(owner_length 0)
    foreach(other IN LISTS layers)
      get_target_property(other_paths ${other} DUZ_LAYER_PATHS)
      foreach(p IN LISTS other_paths)
        string(LENGTH "${p}" n)
        string(SUBSTRING "${rel}" 0 ${n} head)
        if(head STREQUAL p AND n GREATER owner_length)
          set(owner ${other})
          set(owner_length ${n})
        endif()
      endforeach()
    endforeach()
    if(NOT owner STREQUAL layer)
      message(FATAL_ERROR "${rel} is built with ${layer} but lies in a folder of ${owner}")
    endif()
  endforeach()
endfunction()

# duz_write_layer_table(<file>): the layers with their folders and the layers
# each links directly, as C++ initialisers of duz_layering::TLayer. A shared
# library counts as what it hands on to whoever links it (its public links).
function(duz_write_layer_table file)
  get_property(layers GLOBAL PROPERTY DUZ_LAYERS)
  set(text "// Generated by duz_write_layer_table from the build's link lists.\n")
  foreach(layer IN LISTS layers)
    get_target_property(kind ${layer} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${layer} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${layer} LINK_LIBRARIES)
    endif()
    set(uses)
    foreach(link IN LISTS links)
      if(NOT TARGET ${link})
        continue()
      endif()
      get_target_property(link_kind ${link} TYPE)
      set(seen ${link})
      if(link_kind STREQUAL "SHARED_LIBRARY")
        get_target_property(seen ${link} INTERFACE_LINK_LIBRARIES)
      endif()
      foreach(s IN LISTS seen)
        if(s IN_LIST layers AND NOT s IN_LIST uses)
          list(APPEND uses ${s})
        endif()
      endforeach()
    endforeach()
    get_target_property(paths ${layer} DUZ_LAYER_PATHS)
    duz_check_layer_sources(${layer} "${layers}")
    list(TRANSFORM paths PREPEND "\"")
    list(TRANSFORM paths APPEND "\"")
    list(TRANSFORM uses PREPEND "\"")
    list(TRANSFORM uses APPEND "\"")
    list(JOIN paths ", " paths)
    list(JOIN uses ", " uses)
    string(APPEND text "{\"${layer}\", {${paths}}, {${uses}}},\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
endfunction()
