#include "app/update_installer.h"

#include "platform/desktop_platform.h"
#include "platform/update_apply.h"

namespace halvic {

namespace {

class ProgramUpdateInstaller final : public UpdateInstaller {
public:
    std::string install(const ReadyUpdate& update) override {
        const Result<void> applied = apply_update(update.path, system_desktop_platform());
        // Success here means a platform whose end_process returned: the new program was
        // started, yet this one still runs.
        return applied ? std::string(kRestartFailedText) : applied.error();
    }
};

}  // namespace

std::shared_ptr<UpdateInstaller> program_update_installer() { return std::make_shared<ProgramUpdateInstaller>(); }

}  // namespace halvic
