# Shared build conventions: warnings, sanitizers, test labels, fuzz targets.

if(TANDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TANDREL_FUZZ)
  # Fuzz targets link libc++; everything they pull in is built the same way.
  add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
  add_custom_target(fuzz-targets)
endif()

# Adds each listed folder that exists, honouring TANDREL_ONLY.
function(tandrel_add_folders)
  foreach(folder IN LISTS ARGN)
    get_filename_component(name ${folder} NAME)
    if(TANDREL_ONLY AND NOT name IN_LIST TANDREL_ONLY)
      continue()
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# Our own code compiles without warnings. GCC 12 at -O3 reports flow-analysis warnings that are
# known false positives in the standard library's inlined containers; they stay warnings there.
function(tandrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<CONFIG:Release>:-Wno-error=restrict -Wno-error=array-bounds
                        -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized>)
endfunction()

# The component a CMakeLists belongs to: its folder, or the folder above tests/ and fuzz/.
function(tandrel_component_label out)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${dir} NAME)
  if(name STREQUAL "tests" OR name STREQUAL "fuzz")
    get_filename_component(dir ${dir} DIRECTORY)
    get_filename_component(name ${dir} NAME)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# tandrel_test(<name> SOURCES ... LIBS ... [LABELS extra...])
# A GoogleTest executable whose tests carry the component's label (and any extra labels).
function(tandrel_test name)
  if(TANDREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  tandrel_component_label(label)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  tandrel_warnings(${name})
  target_compile_definitions(${name} PRIVATE TANDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TANDREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels are set by a script of our own that ctest runs after the discovered tests are
  # defined: a list passed through gtest_discover_tests loses its separators.
  set(labels ${label} ${T_LABELS})
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# tandrel_fuzz(<name> SOURCES ... LIBS ... [SEEDS folder...] [DICT file])
# A libFuzzer target, built only in the fuzz configuration. Its smoke run is a ctest labelled
# "fuzz" that starts from the committed seeds in fuzz-corpus/<name>, beside the CMakeLists.txt
# or in the component's tests/, and from the files of each SEEDS folder, with the libFuzzer
# dictionary DICT when one is given.
function(tandrel_fuzz name)
  if(NOT TANDREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  tandrel_component_label(label)
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # Debian's libFuzzer runtime is built against libstdc++; link it beside libc++.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -Wl,-lstdc++)
  add_dependencies(fuzz-targets ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  set(seeds "")
  foreach(folder ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-corpus/${name}
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz-corpus/${name} ${F_SEEDS})
    if(EXISTS ${folder})
      string(APPEND seeds " '${folder}'")
    endif()
  endforeach()
  set(dict_arg "")
  if(F_DICT)
    set(dict_arg "'-dict=${F_DICT}'")
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=\${TANDREL_FUZZ_SECONDS:-20} -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 ${dict_arg} '${work}'${seeds}"
            $<TARGET_FILE:${name}>)
  # A run that starts from one input or none has lost its seeds: libFuzzer's INITED line counts
  # the inputs it kept from the corpus.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;${label}" TIMEOUT 300
                       FAIL_REGULAR_EXPRESSION "INITED cov: [0-9]+ ft: [0-9]+ corp: [01]/")
endfunction()

# The built-in sample programs have one copy: the backend's sample table. Tests, the benchmark
# and the fuzz seeds read them as files, written here as <build>/samples/<id>.st.
function(tandrel_write_samples)
  set(table ${CMAKE_SOURCE_DIR}/apps/tandrel-plc/tandrel-plc-lib/src/commands/sample_templates.cpp)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} text)
  # Each sample opens with its id, and its source is the next raw string R"st(...)st".
  string(REGEX MATCHALL "\n +{\"[a-z0-9-]+\"," openings "${text}")
  list(LENGTH openings count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no sample programs found in ${table}")
  endif()
  foreach(opening IN LISTS openings)
    string(REGEX REPLACE "^\n +{\"([a-z0-9-]+)\",$" "\\1" id "${opening}")
    string(FIND "${text}" "${opening}" at)
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "R\"st(" start)
    string(FIND "${text}" ")st\"" end)
    if(start EQUAL -1 OR end LESS start)
      message(FATAL_ERROR "the sample ${id} in ${table} has no source")
    endif()
    math(EXPR start "${start} + 5")
    math(EXPR length "${end} - ${start}")
    string(SUBSTRING "${text}" ${start} ${length} source)
    set(file ${CMAKE_BINARY_DIR}/samples/${id}.st)
    if(EXISTS ${file})
      file(READ ${file} written)
    else()
      set(written "")
    endif()
    if(NOT written STREQUAL source)
      file(WRITE ${file} "${source}")
    endif()
  endforeach()
endfunction()
tandrel_write_samples()
