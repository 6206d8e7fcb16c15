# halvic_module(NAME DEPS ...): a static library from every .cpp below src/NAME/, its
# subfolders included. Sources are found by glob so that a new file needs no edit here.
function(halvic_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  if(NOT srcs)
    # A folder without sources yet: an interface library keeps the dependency graph intact.
    add_library(halvic_${name} INTERFACE)
    target_include_directories(halvic_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(halvic_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(halvic_${name} STATIC ${srcs})
  target_include_directories(halvic_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(halvic_${name} PRIVATE ${HALVIC_WARNINGS})
  target_link_libraries(halvic_${name} PUBLIC ${M_DEPS})
endfunction()

# halvic_test_folder(NAME DEPS ...): one test executable from every .cpp in tests/NAME/.
function(halvic_test_folder name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(test_${name} PRIVATE ${HALVIC_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    HALVIC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HALVIC_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    HALVIC_TEST_CA_DIR="${CMAKE_BINARY_DIR}/test-ca")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()
