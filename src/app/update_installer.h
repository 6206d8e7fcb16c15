// UpdateInstaller: puts a downloaded, verified update in the running program's place and
// starts it. A seam of ClientApp, so that a test can press the install buttons safely.
#pragma once

#include <memory>
#include <string>

#include "backend/job_result.h"

namespace halvic {

class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Returns only when installing failed, with the text to show; on success the process
    // has ended before the call returns.
    virtual std::string install(const ReadyUpdate& update) = 0;
};

// apply_update (platform/update_apply.h) on this machine's desktop platform.
std::shared_ptr<UpdateInstaller> program_update_installer();

}  // namespace halvic
