#include "BMPlatform/StreamDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace tidora {
namespace {

// A pipe whose two ends close themselves.
struct Pipe {
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        readEnd = Directory::UniqueFd(ends[0]);
        writeEnd = Directory::UniqueFd(ends[1]);
    }
    Directory::UniqueFd readEnd;
    Directory::UniqueFd writeEnd;
};

std::string readAvailable(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

TEST(StreamDescriptor, WriteAllSendsEveryByteOrSaysWhyNot) {
    Pipe pipe;
    EXPECT_EQ(StreamDescriptor::writeAll(pipe.writeEnd.get(), "one line\n"), 0);
    EXPECT_EQ(readAvailable(pipe.readEnd.get(), 64), "one line\n");

    // The reader gone: EPIPE (with SIGPIPE ignored, as the servers do), not an end of the process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    pipe.readEnd.reset();
    EXPECT_EQ(StreamDescriptor::writeAll(pipe.writeEnd.get(), "lost"), EPIPE);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(StreamDescriptor::writeAll(-1, "x"), EBADF);
}

TEST(StreamDescriptor, WaitReadableSeesInputOrAnOutputWhoseReaderIsGone) {
    Pipe input;
    Pipe output;
    ASSERT_EQ(::write(input.writeEnd.get(), "x", 1), 1);
    StreamDescriptor::Readiness seen =
        StreamDescriptor::waitReadable(input.readEnd.get(), output.writeEnd.get());
    EXPECT_EQ(seen.error, 0);
    EXPECT_TRUE(seen.readable);
    EXPECT_FALSE(seen.watchedGone);

    // Nothing more to read, and nobody reads the output any more.
    EXPECT_EQ(readAvailable(input.readEnd.get(), 1), "x");
    output.readEnd.reset();
    seen = StreamDescriptor::waitReadable(input.readEnd.get(), output.writeEnd.get());
    EXPECT_FALSE(seen.readable);
    EXPECT_TRUE(seen.watchedGone);

    // The input's end is something a read returns at once.
    input.writeEnd.reset();
    EXPECT_TRUE(StreamDescriptor::waitReadable(input.readEnd.get(), -1).readable);
}

TEST(StreamDescriptor, WakeupHoldsItsSignalsUntilDrained) {
    const StreamDescriptor::Wakeup wakeup;
    // Far more signals than a pipe holds bytes: none blocks.
    for (int i = 0; i < 100'000; ++i) wakeup.signal();
    EXPECT_TRUE(StreamDescriptor::waitReadable(wakeup.descriptor(), -1).readable);
    wakeup.drain();
    EXPECT_EQ(readAvailable(wakeup.descriptor(), 1), "");
    EXPECT_EQ(errno, EAGAIN);
    wakeup.signal();
    EXPECT_TRUE(StreamDescriptor::waitReadable(wakeup.descriptor(), -1).readable);
}

}  // namespace
}  // namespace tidora
