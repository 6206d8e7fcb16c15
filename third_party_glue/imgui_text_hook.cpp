// Compiled without the renaming: this is where the real decoder is called.
#include "imgui_text_hook.h"

#include "imgui.h"
#include "imgui_internal.h"

HalvicTextCharHook halvic_text_char_hook = nullptr;

int halvic_text_char_from_utf8(unsigned int* out_char, const char* in_text, const char* in_text_end) {
    const int length = ImTextCharFromUtf8(out_char, in_text, in_text_end);
    if (halvic_text_char_hook && *out_char >= 0x80 && ImGui::GetCurrentContext()) halvic_text_char_hook(*out_char);
    return length;
}
