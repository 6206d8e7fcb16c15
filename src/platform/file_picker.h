// FilePicker: the desktop's dialog for choosing one file to send. The call waits until the
// dialog is closed; a cancel, a failure or no dialog at all gives none.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace halvic {

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen file's path; none when nothing was chosen.
    virtual std::optional<std::string> pick_file() = 0;
};

// zenity, else kdialog; without either every call is a cancel. The answer must name an
// existing regular file.
std::shared_ptr<FilePicker> desktop_file_picker();

}  // namespace halvic
