/*
 * Looks variables up either in the process environment or in a map, behind one interface; both
 * return none for an unset name, while a variable set to nothing gives an empty string.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace halvic {

namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
};

}  // namespace

const Environment& Environment::process() {
    static const ProcessEnvironment environment;
    return environment;
}

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace halvic
