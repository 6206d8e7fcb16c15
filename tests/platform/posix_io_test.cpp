/*
 * Checks descriptor ownership and the read and write helpers against real pipes and an invalid
 * descriptor. Ownership is followed by asking the kernel whether a number is still open. The large
 * transfer needs a second thread, since a full pipe blocks its writer until someone reads.
 */
#include "platform/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace halvic {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsOwnerEnds) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The number is remembered because the owner no longer gives it once closed.
    const int kept = ends[1];
    {
        UniqueFd read_end(ends[0]);
        UniqueFd write_end(ends[1]);
        UniqueFd moved(std::move(write_end));
        EXPECT_FALSE(write_end.valid());
        EXPECT_EQ(moved.get(), kept);
        EXPECT_TRUE(moved.close_checked());
        EXPECT_FALSE(moved.valid());
        EXPECT_FALSE(is_open(kept));
        EXPECT_TRUE(is_open(read_end.get()));
        // From here on the caller must close the descriptor itself.
        const int released = read_end.release();
        EXPECT_TRUE(is_open(released));
        ::close(released);
    }
}

TEST(PosixIo, WritesAndReadsMoreThanAPipeHoldsAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
    std::thread writer([&] {
        EXPECT_TRUE(write_all(write_end.get(), sent));
        // The reader asks for ten bytes more than are sent, so only this close lets read_full
        // return.
        write_end.reset();
    });
    std::string got(sent.size() + 10, 'x');
    EXPECT_EQ(read_full(read_end.get(), got.data(), got.size()), static_cast<ssize_t>(sent.size()));
    writer.join();
    got.resize(sent.size());
    EXPECT_EQ(got, sent);
    EXPECT_EQ(read_some(read_end.get(), got.data(), got.size()), 0);
}

TEST(PosixIo, ErrorsAreReported) {
    char byte = 0;
    EXPECT_EQ(read_some(-1, &byte, 1), -1);
    EXPECT_EQ(read_full(-1, &byte, 1), -1);
    EXPECT_FALSE(write_all(-1, "x"));
    // With nothing to write, the bad descriptor does not matter.
    EXPECT_TRUE(write_all(-1, ""));
}

}  // namespace
}  // namespace halvic
