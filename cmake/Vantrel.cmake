# Subfolders that are libraries of their own, left out of the library of the folder above them.
set(VANTREL_SUBLIBRARY_FOLDERS src/core/screens src/workbench/state src/preview/pdf)

# vantrel_library(<name> <folder> <link deps...>)
# A library (static, or shared with VANTREL_SHARED_LIBS) of every .cpp in <folder> and its subfolders, except subfolders that hold
# their own library; main.cpp is the program's entry and stays out.
function(vantrel_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h"
    "${CMAKE_SOURCE_DIR}/${folder}/*/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*/*.h")
  foreach(sub IN LISTS VANTREL_SUBLIBRARY_FOLDERS)
    if(NOT folder STREQUAL sub)
      list(FILTER sources EXCLUDE REGEX "/${sub}/")
    endif()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} ${VANTREL_LIBRARY_KIND} ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# vantrel_pdf_module_beside(<target>)
# The previewer loads the PDF module from its program's own folder only: a program of the build
# tree other than vantrel-desktop (the tests, the screenshot program) gets a copy of the module in
# its folder, made again whenever the module is rebuilt. One copy per folder.
function(vantrel_pdf_module_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MD5 key "${dir}")
  set(copier "vantrel_pdf_beside_${key}")
  if(NOT TARGET ${copier})
    set(copy "${dir}/${CMAKE_SHARED_MODULE_PREFIX}vantrel_pdf${CMAKE_SHARED_MODULE_SUFFIX}")
    add_custom_command(OUTPUT "${copy}"
      COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:vantrel_pdf>" "${copy}"
      DEPENDS vantrel_pdf VERBATIM)
    add_custom_target(${copier} DEPENDS "${copy}")
  endif()
  add_dependencies(${target} ${copier})
endfunction()

# vantrel_tests(<area> <link deps...> [LEAK_SUPPRESSIONS <file>])
# Every tests/<area>/tst_*.cpp becomes one Qt Test executable and one CTest test. With
# LEAK_SUPPRESSIONS, a leak fails the area's tests too (LeakSanitizer on), except the leaks inside
# system libraries that <file> (relative to the source folder) lists.
function(vantrel_tests area)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LEAK_SUPPRESSIONS" "")
  set(leaks "ASAN_OPTIONS=detect_leaks=0")
  if(arg_LEAK_SUPPRESSIONS)
    set(leaks "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/${arg_LEAK_SUPPRESSIONS}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${area}/tst_*.cpp")
  foreach(t IN LISTS tests)
    get_filename_component(tname "${t}" NAME_WE)
    set(target "${area}_${tname}")
    add_executable(${target} "${t}")
    target_link_libraries(${target} PRIVATE vantrel_testsupport Qt6::Test ${arg_UNPARSED_ARGUMENTS})
    if(VANTREL_FAKE_PROGRAMS)
      add_dependencies(${target} ${VANTREL_FAKE_PROGRAMS})
    endif()
    vantrel_pdf_module_beside(${target})
    add_test(NAME "${area}/${tname}" COMMAND ${target})
    set_tests_properties("${area}/${tname}" PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${leaks};VANTREL_TEST_PROGRAMS=${CMAKE_BINARY_DIR}/tests/support;VANTREL_DIST_SERVER=http://127.0.0.1:9"
      TIMEOUT 300)
  endforeach()
endfunction()
