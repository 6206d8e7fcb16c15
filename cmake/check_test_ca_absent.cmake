# Script mode (cmake -P): checks whether a binary carries the local test CA.
#   -DFILE=<library or executable>  -DCA=<ca.pem>  -DEXPECT=absent|present
# Looks for the CA's first base64 line (the second line of ca.pem) among the
# printable strings of FILE; the compiled-in PEM keeps its lines whole.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${FILE}" OR NOT EXISTS "${CA}")
  message(FATAL_ERROR "check_test_ca: FILE '${FILE}' or CA '${CA}' does not exist")
endif()
if(NOT EXPECT STREQUAL "absent" AND NOT EXPECT STREQUAL "present")
  message(FATAL_ERROR "check_test_ca: EXPECT must be absent or present")
endif()

file(STRINGS "${CA}" ca_lines)
list(LENGTH ca_lines n)
if(n LESS 3)
  message(FATAL_ERROR "check_test_ca: ${CA} is not a PEM certificate")
endif()
list(GET ca_lines 1 needle)
string(LENGTH "${needle}" needle_len)
if(needle_len LESS 40)
  message(FATAL_ERROR "check_test_ca: the second line of ${CA} is too short to search for")
endif()

file(STRINGS "${FILE}" strings LENGTH_MINIMUM ${needle_len})
list(FIND strings "${needle}" at)
if(at EQUAL -1)
  set(found absent)
else()
  set(found present)
endif()
if(NOT found STREQUAL EXPECT)
  message(FATAL_ERROR "check_test_ca: test CA is ${found} in ${FILE}, expected ${EXPECT}")
endif()
message(STATUS "check_test_ca: test CA ${found} in ${FILE}, as expected")
