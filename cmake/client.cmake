# The client program: the application core (app), the user interface (ui), the compiled-in
# icon and the halvic executable. Included after the libraries it builds on.

# Image decoding in the platform layer: libpng, libjpeg-turbo, giflib and libwebp with its
# demuxer (the encoders of libpng, libjpeg and libwebp also make the tests' sample images).
pkg_check_modules(IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg libgif libwebp libwebpdemux)
target_link_libraries(halvic_platform PUBLIC PkgConfig::IMAGE_CODECS)
# The audio device layer: ALSA's default PCM.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(halvic_platform PUBLIC PkgConfig::ALSA)

# Voice: the audio engine, its threads and the voice messages; the voice actions that
# drive it belong to the application core.
halvic_module(audio DEPS halvic_records halvic_platform)
halvic_module(app DEPS halvic_records halvic_platform halvic_backend halvic_audio)
# The user interface, every source below src/ui: the window shell (ui/shell), the view kit
# (ui/kit), the views (ui/views), the frame that places them and the client's window.
halvic_module(ui DEPS halvic_app halvic_imgui)

# The 256 x 256 icon (scripts/make_icon.py draws it) as bytes inside the program.
set(halvic_icon_png "${PROJECT_SOURCE_DIR}/assets/icon_256.png")
set(halvic_icon_cpp "${CMAKE_BINARY_DIR}/generated/program_icon.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${halvic_icon_png}")
file(READ "${halvic_icon_png}" halvic_icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," halvic_icon_bytes "${halvic_icon_hex}")
file(CONFIGURE OUTPUT "${halvic_icon_cpp}" CONTENT [[
// Generated from assets/icon_256.png at configure time.
#include "ui/shell/program_icon.h"

namespace halvic {
namespace {
const unsigned char kIcon[] = {@halvic_icon_bytes@};
}
std::string_view program_icon_png() { return {reinterpret_cast<const char*>(kIcon), sizeof kIcon}; }
}  // namespace halvic
]] @ONLY)
target_sources(halvic_ui PRIVATE "${halvic_icon_cpp}")

add_executable(halvic src/main.cpp)
target_compile_options(halvic PRIVATE ${HALVIC_WARNINGS})
target_link_libraries(halvic PRIVATE halvic_ui halvic_trusted_roots OpenSSL::SSL)

# The release client must not trust the local test CA. Where this build carries no extra
# root, the halvic executable itself is checked; a development or test build (which
# compiles the test CA in) checks the roots library in its release form instead, built
# beside it from the same generator: exactly what the release preset links.
if(HALVIC_BUILD_TESTS AND EXISTS "${HALVIC_TEST_CA_PEM}")
  enable_testing()
  if(HALVIC_EXTRA_ROOT_CA STREQUAL "")
    add_test(NAME release_client_lacks_test_ca
      COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:halvic>" "-DCA=${HALVIC_TEST_CA_PEM}" -DEXPECT=absent
              -P "${PROJECT_SOURCE_DIR}/cmake/check_test_ca_absent.cmake")
  else()
    halvic_trusted_roots_library(halvic_trusted_roots_release)
    add_test(NAME release_client_lacks_test_ca
      COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:halvic_trusted_roots_release>" "-DCA=${HALVIC_TEST_CA_PEM}"
              -DEXPECT=absent -P "${PROJECT_SOURCE_DIR}/cmake/check_test_ca_absent.cmake")
    add_test(NAME dev_client_has_test_ca
      COMMAND "${CMAKE_COMMAND}" "-DFILE=$<TARGET_FILE:halvic>" "-DCA=${HALVIC_TEST_CA_PEM}" -DEXPECT=present
              -P "${PROJECT_SOURCE_DIR}/cmake/check_test_ca_absent.cmake")
    set_tests_properties(dev_client_has_test_ca PROPERTIES LABELS platform)
  endif()
  set_tests_properties(release_client_lacks_test_ca PROPERTIES LABELS platform)
endif()
