# Dear ImGui 1.86 from Debian's source package (scripts/fetch_imgui.sh unpacks it
# into .cache/imgui/), built as our own static library with 32-bit characters and
# the FreeType rasteriser. The prebuilt libimgui-dev uses 16-bit characters, so
# /usr/include/imgui must stay off the include path.
set(HALVIC_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.cache/imgui")
if(NOT EXISTS "${HALVIC_IMGUI_DIR}/.halvic-unpacked" OR NOT EXISTS "${HALVIC_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui source not found in ${HALVIC_IMGUI_DIR}: run scripts/setup.sh")
endif()

pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(FREETYPE2 REQUIRED IMPORTED_TARGET freetype2)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)

add_library(halvic_imgui STATIC
  "${HALVIC_IMGUI_DIR}/imgui.cpp"
  "${HALVIC_IMGUI_DIR}/imgui_draw.cpp"
  "${HALVIC_IMGUI_DIR}/imgui_tables.cpp"
  "${HALVIC_IMGUI_DIR}/imgui_widgets.cpp"
  "${HALVIC_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp"
  "${HALVIC_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp"
  "${HALVIC_IMGUI_DIR}/backends/imgui_impl_glfw.cpp"
  "${HALVIC_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp"
  "${PROJECT_SOURCE_DIR}/third_party_glue/imgui_test_hooks.cpp"
  "${PROJECT_SOURCE_DIR}/third_party_glue/imgui_text_hook.cpp")
# Third-party code: no warnings policy of ours, and its headers count as system
# headers in our targets. Our glue file keeps our warnings.
target_include_directories(halvic_imgui SYSTEM PUBLIC
  "${HALVIC_IMGUI_DIR}"
  "${HALVIC_IMGUI_DIR}/backends")
target_include_directories(halvic_imgui PUBLIC "${PROJECT_SOURCE_DIR}/third_party_glue")
get_target_property(halvic_imgui_sources halvic_imgui SOURCES)
foreach(src IN LISTS halvic_imgui_sources)
  if(src MATCHES "/third_party_glue/")
    set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "${HALVIC_WARNINGS}")
  else()
    set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "-w")
  endif()
endforeach()
# Text measuring and drawing report each character they decode, so that the fonts can add
# the glyphs that a text needs, from whatever widget it came (third_party_glue/).
set_source_files_properties("${HALVIC_IMGUI_DIR}/imgui_draw.cpp" PROPERTIES
  COMPILE_OPTIONS "-w;-include;${PROJECT_SOURCE_DIR}/third_party_glue/imgui_text_hook_rename.h")
# The OpenGL loader bundled with 1.86 lists 54 functions but has room for 53 and writes
# past its table. libGL exports every core function itself, so the backend is compiled
# against the core-profile prototypes instead of that loader.
set_source_files_properties("${HALVIC_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp" PROPERTIES
  COMPILE_OPTIONS "-w;-include;GL/glcorearb.h"
  COMPILE_DEFINITIONS "IMGUI_IMPL_OPENGL_LOADER_CUSTOM;GL_GLEXT_PROTOTYPES")
target_compile_definitions(halvic_imgui PUBLIC
  IMGUI_USE_WCHAR32
  IMGUI_ENABLE_FREETYPE
  IMGUI_DISABLE_OBSOLETE_FUNCTIONS
  IMGUI_ENABLE_TEST_ENGINE)
target_link_libraries(halvic_imgui PUBLIC PkgConfig::GLFW3 PkgConfig::FREETYPE2 OpenGL::GL ${CMAKE_DL_LIBS})
