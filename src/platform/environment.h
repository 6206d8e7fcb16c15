// The environment variables that the platform layer reads. The process environment is
// the normal source; tests hand in a table so that they never change the process's own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace halvic {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or none when it is unset.
    virtual std::optional<std::string> get(const std::string& name) const = 0;

    // The environment of this process.
    static const Environment& process();
};

// A fixed table of variables; everything not in it is unset.
class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
    std::optional<std::string> get(const std::string& name) const override;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace halvic
