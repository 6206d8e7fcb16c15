// Starting a helper program by name (searched on PATH) with an argument vector: no shell
// sees the arguments. Its standard error goes to /dev/null, so nothing reaches ours.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace halvic {

struct SpawnedOutput {
    int exit_code = -1;  // -1: ended by a signal
    std::string output;  // what it wrote to its standard output
};

// Runs the program to its end and collects its standard output; none when it could not be
// started (not installed).
std::optional<SpawnedOutput> run_program(const std::vector<std::string>& argv);

// Starts the program with its standard output and error on /dev/null and reaps it in the
// background; false when it could not be started.
bool launch_program(const std::vector<std::string>& argv);

}  // namespace halvic
