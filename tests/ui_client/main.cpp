// Most of these tests run the client's window in this process, with its detached realtime
// thread and job workers. Like the program itself, the test run ends without the libraries'
// exit handlers (OpenSSL's clean-up among them), which those threads may still be using.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(result);
}
