# Helpers that give every framework library, module, test and benchmark the same shape.
include(GenerateExportHeader)

set(KAVRO_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

# Sources of a library folder: src/**.cpp, plus Qt sources handled by AUTOMOC when QT is given.
function(_kavro_collect_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.h ${dir}/include/*.h)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(_kavro_setup_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${KAVRO_GENERATED_INCLUDE_DIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  string(TOUPPER ${name} upper)
  generate_export_header(${name}
    BASE_NAME ${upper}
    EXPORT_MACRO_NAME ${upper}_EXPORT
    EXPORT_FILE_NAME ${KAVRO_GENERATED_INCLUDE_DIR}/${name}/${name}Export.h)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  # Unit tests beside the code: tests/*.cpp become one test program.
  if(KAVRO_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_srcs)
      if(ARG_QT)
        kavro_add_test(${name}Tests SOURCES ${test_srcs} LINK ${name} ${ARG_PRIVATE_DEPS} QT)
      else()
        kavro_add_test(${name}Tests SOURCES ${test_srcs} LINK ${name} ${ARG_PRIVATE_DEPS})
      endif()
      target_include_directories(${name}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
  endif()
endfunction()

# kavro_add_framework_library(Name [QT] [DEPS ...] [PRIVATE_DEPS ...])
function(kavro_add_framework_library name)
  _kavro_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} SHARED ${srcs})
  _kavro_setup_library(${name} ${ARGN})
endfunction()

# kavro_add_module(Name [QT] [DEPS ...] [PRIVATE_DEPS ...])
# A plug-in module: a shared library named <Name>.so in the modules folder.
function(kavro_add_module name)
  _kavro_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} SHARED ${srcs})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KAVRO_MODULES_DIR})
  _kavro_setup_library(${name} ${ARGN})
endfunction()

# kavro_add_test(target SOURCES ... LINK ... [QT])
function(kavro_add_test target)
  if(NOT KAVRO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PRIVATE KavroQtTestMain)
  else()
    target_link_libraries(${target} PRIVATE KavroTestMain)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE
    KAVRO_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KAVRO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# kavro_add_benchmark(target SOURCES ... LINK ...): runs with private settings and temporary
# files (KavroBenchEnvironment).
function(kavro_add_benchmark target)
  if(NOT KAVRO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} KavroBenchSupport KavroBenchEnvironment)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
