# Compiled-in trusted root certificates (see src/platform/trusted_roots.h).
#   halvic_trusted_roots          Mozilla set (+ HALVIC_EXTRA_ROOT_CA if set); the client
#   halvic_trusted_roots_testing  Mozilla set + the local test CA; test executables
# The sources are generated at build time by cmake/embed_trusted_roots.cmake.

set(HALVIC_MOZILLA_ROOTS_DIR "/usr/share/ca-certificates/mozilla")
set(HALVIC_TEST_CA_DIR "${CMAKE_BINARY_DIR}/test-ca")
set(HALVIC_TEST_CA_PEM "${HALVIC_TEST_CA_DIR}/ca.pem")

if(NOT IS_DIRECTORY "${HALVIC_MOZILLA_ROOTS_DIR}")
  message(FATAL_ERROR "${HALVIC_MOZILLA_ROOTS_DIR} is missing: install ca-certificates (scripts/setup.sh)")
endif()
# Re-globbed on every build, so an added or removed certificate regenerates the sources.
file(GLOB halvic_mozilla_crts CONFIGURE_DEPENDS LIST_DIRECTORIES false "${HALVIC_MOZILLA_ROOTS_DIR}/*.crt")
if(NOT halvic_mozilla_crts)
  message(FATAL_ERROR "no certificates in ${HALVIC_MOZILLA_ROOTS_DIR}")
endif()

# The local test CA is made at configure time, before anything below needs it. The
# script does nothing while an existing CA is still valid.
if(EXISTS "${PROJECT_SOURCE_DIR}/scripts/make_test_ca.sh")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/make_test_ca.sh" "${HALVIC_TEST_CA_DIR}"
    RESULT_VARIABLE halvic_test_ca_rc)
  if(NOT halvic_test_ca_rc EQUAL 0)
    message(FATAL_ERROR "scripts/make_test_ca.sh failed (${halvic_test_ca_rc})")
  endif()
endif()

set(halvic_embed_script "${PROJECT_SOURCE_DIR}/cmake/embed_trusted_roots.cmake")

# halvic_trusted_roots_library(NAME [EXTRA pem]): a static library holding the
# generated definitions of trusted_roots_pem()/trusted_root_count().
function(halvic_trusted_roots_library name)
  cmake_parse_arguments(R "" "EXTRA" "" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  set(extra_arg "")
  if(R_EXTRA)
    set(extra_arg "-DEXTRA_PEM=${R_EXTRA}")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DMOZILLA_DIR=${HALVIC_MOZILLA_ROOTS_DIR}" ${extra_arg}
            "-DOUTPUT=${out}" -P "${halvic_embed_script}"
    DEPENDS "${halvic_embed_script}" "${HALVIC_MOZILLA_ROOTS_DIR}" ${halvic_mozilla_crts} ${R_EXTRA}
    COMMENT "Embedding trusted root certificates (${name})"
    VERBATIM)
  add_library(${name} STATIC "${out}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${HALVIC_WARNINGS})
  # Users of the roots usually sit in libraries that the linker reaches after this
  # one (halvic_platform, halvic_backend); forcing the object in up front resolves
  # them regardless of the order CMake picks.
  target_link_options(${name} INTERFACE "LINKER:--undefined=halvic_trusted_roots_anchor")
endfunction()

set(halvic_extra_root "")
if(NOT HALVIC_EXTRA_ROOT_CA STREQUAL "")
  get_filename_component(halvic_extra_root "${HALVIC_EXTRA_ROOT_CA}" ABSOLUTE)
  if(NOT EXISTS "${halvic_extra_root}" OR IS_DIRECTORY "${halvic_extra_root}")
    message(FATAL_ERROR "HALVIC_EXTRA_ROOT_CA: '${HALVIC_EXTRA_ROOT_CA}' is not a file")
  endif()
  message(STATUS "Trusted roots: adding ${halvic_extra_root} (development build)")
endif()
halvic_trusted_roots_library(halvic_trusted_roots EXTRA "${halvic_extra_root}")

if(HALVIC_BUILD_TESTS AND NOT EXISTS "${HALVIC_TEST_CA_PEM}")
  if(EXISTS "${PROJECT_SOURCE_DIR}/scripts/make_test_ca.sh")
    message(FATAL_ERROR "scripts/make_test_ca.sh did not make ${HALVIC_TEST_CA_PEM}")
  endif()
  # Only while the CA script does not exist yet: keep configuring, and let the
  # trusted-roots tests fail rather than every test executable.
  message(WARNING "scripts/make_test_ca.sh is missing; the testing roots lack the test CA")
  halvic_trusted_roots_library(halvic_trusted_roots_testing)
elseif(HALVIC_BUILD_TESTS)
  halvic_trusted_roots_library(halvic_trusted_roots_testing EXTRA "${HALVIC_TEST_CA_PEM}")

  # The client's library must not carry the test CA: look for the CA's first base64
  # line in the archive. The testing library is the positive control.
  enable_testing()
  if(HALVIC_EXTRA_ROOT_CA STREQUAL "")
    add_test(NAME trusted_roots_release_lacks_test_ca
      COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:halvic_trusted_roots>"
              "-DCA=${HALVIC_TEST_CA_PEM}" -DEXPECT=absent
              -P "${PROJECT_SOURCE_DIR}/cmake/check_test_ca_absent.cmake")
    set_tests_properties(trusted_roots_release_lacks_test_ca PROPERTIES LABELS platform)
  endif()
  add_test(NAME trusted_roots_testing_has_test_ca
    COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:halvic_trusted_roots_testing>"
            "-DCA=${HALVIC_TEST_CA_PEM}" -DEXPECT=present
            -P "${PROJECT_SOURCE_DIR}/cmake/check_test_ca_absent.cmake")
  set_tests_properties(trusted_roots_testing_has_test_ca PROPERTIES LABELS platform)
endif()
