#pragma once
// Force-included into imgui_draw.cpp alone (cmake/imgui.cmake): see imgui_text_hook.h.
#include "imgui_text_hook.h"
#define ImTextCharFromUtf8 halvic_text_char_from_utf8
