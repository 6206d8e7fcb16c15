#pragma once
// ImGui decodes every character beyond ASCII through ImTextCharFromUtf8 while it
// measures, wraps and draws text. imgui_draw.cpp is compiled with that call renamed to
// halvic_text_char_from_utf8 (imgui_text_hook_rename.h), which decodes the same way and
// then reports the character here. Our fonts add the characters they were asked for
// between frames, so every text shows its own glyphs, whichever widget carried it.

// Called with each decoded character of U+0080 and above, on the thread that draws,
// while a context is current. Null: no reports.
using HalvicTextCharHook = void (*)(unsigned int codepoint);
extern HalvicTextCharHook halvic_text_char_hook;

int halvic_text_char_from_utf8(unsigned int* out_char, const char* in_text, const char* in_text_end);
