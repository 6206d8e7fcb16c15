// The test build's service origin can be pointed at a local service on a free port;
// anything that is not a plain https origin is ignored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backend/job_context.h"

namespace halvic {
namespace {

struct OriginCase {
    const char* given;
    bool taken;
};

TEST(ServiceOrigin, EnvironmentOverrideTakesOnlyHttpsOrigins) {
#ifndef HALVIC_DEV_SERVICE_OVERRIDE
    GTEST_SKIP() << "this build keeps its compiled-in origin";
#endif
    const std::string built = [] {
        unsetenv("HALVIC_DEV_SERVICE_URL");
        return compiled_service_config().base_url;
    }();
    const OriginCase cases[] = {
        {"https://127.0.0.1:40123", true},
        {"https://localhost", true},
        {"http://127.0.0.1:40123", false},
        {"https://127.0.0.1:40123/", false},
        {"https://127.0.0.1:40123/api", false},
        {"https://user@127.0.0.1", false},
        {"https://127.0.0.1:", false},
        {"https://:443", false},
        {"https://127.0.0.1:123456", false},
        {"", false},
    };
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.given);
        setenv("HALVIC_DEV_SERVICE_URL", c.given, 1);
        EXPECT_EQ(compiled_service_config().base_url, c.taken ? std::string(c.given) : built);
    }
    unsetenv("HALVIC_DEV_SERVICE_URL");
}

}  // namespace
}  // namespace halvic
