# km_module(<target> [SOURCES files...] [DEPS targets...] [TEST_DEPS targets...]
#           [BENCH_DEPS targets...] [FUZZ_DEPS targets...])
#
# Declares the module library of the current directory and, beside it, its test binary
# (tests/*.cpp -> <target>_tests, registered with ctest), its benchmark programs
# (bench/*.cpp -> <target>_bench_<file>, built with KM_BUILD_BENCH) and its libFuzzer targets
# (fuzz/*.cpp -> <target>_fuzz_<file>, built with KM_BUILD_FUZZ, seeds in fuzz/corpus/<file>/).
# Without SOURCES every .cpp in
# the directory and its detail/ folder is compiled. The module's directory is its include root
# and the tree root is everyone's, so headers are included as "Engine/Core/Memory/Allocator.h".
function(km_module target)
  cmake_parse_arguments(KM "" "" "SOURCES;DEPS;TEST_DEPS;BENCH_DEPS;FUZZ_DEPS" ${ARGN})
  if(NOT KM_SOURCES)
    file(GLOB KM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  endif()
  if(KM_SOURCES)
    add_library(${target} STATIC ${KM_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${KM_DEPS} Threads::Threads)
  else()
    # A module of headers only (for now).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${KM_DEPS} Threads::Threads)
  endif()

  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB test_sources CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  if(KM_BUILD_TESTS AND test_sources)
    add_executable(${target}_tests ${test_sources})
    target_link_libraries(${target}_tests PRIVATE ${target} ${KM_TEST_DEPS} GTest::gtest
                          GTest::gtest_main GTest::gmock)
    target_include_directories(${target}_tests PRIVATE ${test_dir})
    # Tests that check the fuzz targets' seed corpus (fuzz/corpus/<Target>/) read it here.
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
      target_compile_definitions(${target}_tests
                                 PRIVATE KM_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
    endif()
    add_test(NAME ${target} COMMAND ${target}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(KM_BUILD_BENCH)
    foreach(src ${bench_sources})
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${target}_bench_${stem} ${src})
      target_link_libraries(${target}_bench_${stem} PRIVATE ${target} ${KM_BENCH_DEPS}
                            benchmark::benchmark)
    endforeach()
  endif()

  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  if(KM_BUILD_FUZZ)
    foreach(src ${fuzz_sources})
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${target}_fuzz_${stem} ${src})
      # The fuzz preset instruments every library for coverage; the target adds the driver.
      target_link_options(${target}_fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target}_fuzz_${stem} PRIVATE ${target} ${KM_FUZZ_DEPS})
    endforeach()
  endif()
endfunction()
