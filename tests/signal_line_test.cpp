// A run ended by a signal that ends a program by default says which in the
// one line it leaves on standard error, exits with 128 plus the signal's
// number, and leaves nothing it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

TEST(SignalLine, NamesTheSignalThatEndedTheRun) {
  const struct {
    int signal_number;
    int exit_code;
    const char* named;
  } kCases[] = {{SIGINT, 130, "SIGINT (Ctrl+C)"}, {SIGTERM, 143, "SIGTERM"},
                {SIGHUP, 129, "SIGHUP"},          {SIGQUIT, 131, "SIGQUIT (Ctrl+\\)"},
                {SIGPIPE, 141, "SIGPIPE"},        {SIGUSR1, 138, "SIGUSR1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    // The run's sound goes into a pipe that this test reads: the first
    // bytes show that the run is under way, and the run cannot end before
    // the test has read everything it writes.
    const std::string dir = MakeTempDir("signal-line");
    const std::string pipe_path = dir + "/sound.wav";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    const int pipe = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // The first prompt waits a minute for its key, so the signal comes
    // while it is up.
    const RunningProgram program =
        StartProgram({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
                      "--key-delay", "60000", "--wav", pipe_path, "--dump", dir + "/d"},
                     {});
    char buffer[65536];
    bool started = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!started && std::chrono::steady_clock::now() < give_up) {
      started = read(pipe, buffer, sizeof buffer) > 0;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(started);
    kill(program.pid, c.signal_number);
    // Read on until the program closes its end.
    fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) & ~O_NONBLOCK);
    while (read(pipe, buffer, sizeof buffer) > 0) {
    }
    close(pipe);
    const ProgramRun run = WaitForProgram(program);

    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, std::string("copper-walruses: stopped by ") + c.named +
                           "; nothing unfinished was kept\n");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"sound.wav"});
  }
}

}  // namespace
