// An update installer for tests: keeps every update it is asked to install and answers
// with a failure text, so that no test ever replaces its own program file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/update_installer.h"

namespace halvic::testing {

class RecordingUpdateInstaller final : public UpdateInstaller {
public:
    std::string install(const ReadyUpdate& update) override {
        installed.push_back(update);
        if (on_install) on_install();
        return answer;
    }
    std::vector<ReadyUpdate> installed;
    std::string answer = "Laufende Programmdatei konnte nicht verschoben werden.";
    std::function<void()> on_install;  // looks at the state at the moment of installing
};

}  // namespace halvic::testing
