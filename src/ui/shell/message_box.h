// A small message box of our own, for the steps that run before the main window exists
// (the uninstall's question and its confirmation): the text with "Ja"/"Nein" or "OK".
#pragma once

#include <string_view>

namespace halvic {

// True for "Ja" (and always for an OK box once closed). Without a display, or when the
// window cannot be opened, a question is answered "Nein".
bool show_message_box(std::string_view caption, std::string_view text, bool yes_no);

}  // namespace halvic
