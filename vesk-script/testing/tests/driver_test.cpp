// The end-to-end support's own pieces that need no program under automation: the child's
// environment, stopping a child that ignores SIGTERM, signalling a child and reading how it
// ended, giving up on a program that ends before it listens, drawing ports for programs side by
// side, and reading a screenshot's base64 PNG.
#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/reply.hpp>
#include <vesk_script_testing/steps.hpp>

#include <gtest/gtest.h>
#include <png.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <thread>

namespace {

using namespace vesk_script_testing;
using vesk_script_protocol::JsonValue;

// Checks the automation support against real processes, sockets and PNG data. Short-lived programs
// are spawned and stopped or signalled, and pipes tell the tests when a child has reached a
// certain point, so that few checks depend on timing. The reply test makes its own screenshot and
// reads it back through the same chain a client would use, and the step test compares the exact
// JSON text.
bool has(const std::vector<std::string>& env, const std::string& var) {
  return std::find(env.begin(), env.end(), var) != env.end();
}

TEST(DriverEnvironment, SetReplacesUnsetRemovesNamesAndPrefixesAndSetWins) {
  // These go into this process's own environment, which `environment_with` takes as its starting
  // point.
  setenv("VESK_DRIVER_TEST_KEPT", "1", 1);
  setenv("VESK_DRIVER_TEST_GONE", "1", 1);
  setenv("VESK_DRIVER_PREFIX_A", "1", 1);
  setenv("VESK_DRIVER_PREFIX_B", "1", 1);
  setenv("VESK_DRIVER_TEST_REPLACED", "old", 1);
  // `VESK_DRIVER_PREFIX_B` is both given and matched by the pattern, and the given value must
  // survive. `VESK_DRIVER_TEST_KEP` has no star, so it must match a whole name and leave
  // `VESK_DRIVER_TEST_KEPT` alone.
  const auto env =
      environment_with({"VESK_DRIVER_TEST_REPLACED=new", "VESK_DRIVER_PREFIX_B=given"},
                       {"VESK_DRIVER_TEST_GONE", "VESK_DRIVER_PREFIX_*", "VESK_DRIVER_TEST_KEP"});
  EXPECT_TRUE(has(env, "VESK_DRIVER_TEST_KEPT=1"));
  EXPECT_FALSE(has(env, "VESK_DRIVER_TEST_GONE=1"));
  EXPECT_FALSE(has(env, "VESK_DRIVER_PREFIX_A=1"));
  EXPECT_FALSE(has(env, "VESK_DRIVER_PREFIX_B=1"));
  EXPECT_TRUE(has(env, "VESK_DRIVER_PREFIX_B=given"));
  EXPECT_TRUE(has(env, "VESK_DRIVER_TEST_REPLACED=new"));
  EXPECT_FALSE(has(env, "VESK_DRIVER_TEST_REPLACED=old"));
  // A second entry of the same name would leave it to the child's lookup which value it sees, so
  // the old one must be gone, not just followed by the new.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& var) {
                            return var.starts_with("VESK_DRIVER_TEST_REPLACED=");
                          }),
            1);
}

TEST(DriverChild, StopKillsAChildThatIgnoresTerminationAfterTheGrace) {
  // The shell says "ready" on the pipe once it ignores SIGTERM.
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that the file action makes as
  // descriptor 1 does not inherit the flag and stays open.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  Child child({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
              environment_with({}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With this end closed, the read below meets end of file if the shell dies before it writes,
  // instead of blocking forever.
  close(pipe_fds[1]);
  ASSERT_TRUE(child.started());
  char said[6] = {};
  // Waiting for the word ensures the trap is set before the stop; a SIGTERM sent earlier could end
  // the shell within the grace. Five bytes leave the sixth as the terminating zero.
  ASSERT_EQ(read(pipe_fds[0], said, 5), 5);
  close(pipe_fds[0]);
  EXPECT_STREQ(said, "ready");
  EXPECT_TRUE(child.running());
  const auto before = std::chrono::steady_clock::now();
  child.stop(std::chrono::milliseconds(300));
  // Only the lower bound is checked: the child must be given the whole grace before it is killed,
  // and a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_FALSE(child.running());
  // `started` tells whether the spawn worked, so it stays true after the child is gone.
  EXPECT_TRUE(child.started());
  EXPECT_FALSE(Child({"/nonexistent/program"}, environment_with({})).started());
}

// An ignored signal stays ignored across fork and exec, so SIGHUP can end this child only if
// spawning it puts the default handling back.
TEST(DriverChild, TakesATerminationSignalThisProcessIgnoresAndTellsHowItEnded) {
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  Child child({"sleep", "600"}, environment_with({}));
  // Restored before the first assertion that could leave the test, so that later tests do not run
  // with SIGHUP ignored.
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(child.started());
  EXPECT_FALSE(child.ended_with().has_value());
  ASSERT_TRUE(child.signal(SIGHUP));
  // The limit is far below the 600 seconds of the sleep, so a child that ends in time was ended by
  // the signal.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(child.running()) << "SIGHUP did not end the child";
  ASSERT_TRUE(child.ended_with().has_value());
  // The value is a raw wait status and has to be taken apart with the wait macros.
  EXPECT_TRUE(WIFSIGNALED(*child.ended_with()) && WTERMSIG(*child.ended_with()) == SIGHUP)
      << *child.ended_with();
  EXPECT_FALSE(child.signal(SIGHUP)) << "a reaped child is signalled no more";
}

TEST(DriverProgram, GivesUpConnectingWhenTheProgramEnds) {
  const auto before = std::chrono::steady_clock::now();
  // `true` exits at once without listening, so the start succeeds and a connection never does.
  AutomatedProgram program(Launch{.argv = {"true"}});
  EXPECT_TRUE(program.started());
  EXPECT_FALSE(program.connected());
  // The end of the program must cut the connection attempts short.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_EQ(program.token().size(), 32u);
  // Without a connection, `exchange` returns an error while `send` turns the failure into a null
  // value.
  EXPECT_EQ(program.exchange("{}"), std::unexpected(std::string("send failed")));
  EXPECT_TRUE(program.send(JsonValue::object({})).is_null());
}

// Tests run side by side, each a process that draws ports for its programs: a port drawn here is
// outside the range the kernel hands out itself (for outgoing connections and binds to port 0),
// free when drawn, and held, so that no other process draws it meanwhile.
TEST(DriverPort, APortDrawnIsOutsideTheKernelsRangeFreeAndNotDrawnAgainElsewhere) {
  // If the range cannot be read, both limits stay 0 and every positive port counts as outside.
  int low = 0;
  int high = 0;
  if (std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
    ASSERT_EQ(std::fscanf(file, "%d %d", &low, &high), 2);
    std::fclose(file);
  }
  constexpr int kDraws = 400;
  std::set<int> mine;
  for (int n = 0; n < kDraws; ++n) {
    const int port = vesk_script_testing::free_port();
    EXPECT_TRUE(port < low || port > high) << port << " is in " << low << "-" << high;
    EXPECT_TRUE(mine.insert(port).second) << port << " drawn twice";
  }
  // A listener takes a port drawn a moment ago.
  const int port = vesk_script_testing::free_port();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Binding works while the port is still held, so the hold must not occupy the TCP address
  // itself.
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 1), 0);
  close(fd);
  // Another process draws as many: none of this one's (drawn at random, 400 each way would meet
  // a few times over if they were not held).
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The child starts with copies of this process's memory and descriptors, and must still draw
  // different ports.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    for (int n = 0; n < kDraws; ++n) {
      const int drawn = vesk_script_testing::free_port();
      if (write(pipe_fds[1], &drawn, sizeof drawn) != static_cast<ssize_t>(sizeof drawn)) _exit(1);
    }
    // `_exit` skips the exit handlers and stream buffers copied from the parent, so the child does
    // not report test results of its own.
    _exit(0);
  }
  // The read loop ends at end of file, which comes only when no writer is left, this process
  // included.
  close(pipe_fds[1]);
  int theirs = 0;
  int drawn = 0;
  while (read(pipe_fds[0], &drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn)) {
    ++theirs;
    EXPECT_FALSE(mine.contains(drawn)) << drawn << " was drawn by both processes";
  }
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without the count, a child that drew nothing would pass the comparison above.
  EXPECT_EQ(theirs, kDraws);
}

TEST(DriverReply, ReadsMembersAndTheScreenshotPng) {
  // A 2x1 picture, red then translucent blue, written by libpng and sent as base64.
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 128};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes into a buffer
  // of that size.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr));
  std::vector<std::uint8_t> file(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels, 0, nullptr));
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < file.size(); at += 3) {
    // Three bytes form a 24-bit group, with zeros for those past the end. The PNG's opening bytes
    // 0x89 'P' 'N' give 0x89504E, which splits into 34, 21, 1 and 14, or "iVBO".
    const std::uint32_t group = (std::uint32_t{file[at]} << 16) |
                                (at + 1 < file.size() ? std::uint32_t{file[at + 1]} << 8 : 0) |
                                (at + 2 < file.size() ? std::uint32_t{file[at + 2]} : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += at + 1 < file.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += at + 2 < file.size() ? kAlphabet[group & 63] : '=';
  }
  const JsonValue reply = JsonValue::object(
      {{"ok", JsonValue(true)}, {"png_base64", JsonValue(text)}, {"count", JsonValue(3)}});
  EXPECT_TRUE(ok(reply));
  // The text "true" is not the Boolean true, so it does not count as success.
  EXPECT_FALSE(ok(JsonValue::object({{"ok", JsonValue("true")}})));
  EXPECT_FALSE(ok(JsonValue()));
  EXPECT_EQ(member_text(reply, "count"), "");
  EXPECT_EQ(member(reply, "missing"), std::nullopt);
  ASSERT_EQ(from_base64(member_text(reply, "png_base64")), file);

  const auto picture = decode_png(from_base64(member_text(reply, "png_base64")));
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->width, 2u);
  EXPECT_EQ(picture->height, 1u);
  EXPECT_EQ(picture->at(0, 0), (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(picture->at(1, 0), (std::array<std::uint8_t, 3>{0, 0, 255}));
  // `at` leaves out alpha, so the second pixel's is read directly, at 1 * 4 + 3.
  EXPECT_EQ(picture->rgba[7], 128);
  // Three bytes are shorter than a PNG signature, so decoding fails at the header.
  const auto broken = decode_png(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().empty());
}

}  // namespace

namespace {

TEST(DriverSteps, BuildTheStepsJsonFields) {
  using namespace vesk_script_testing;
  using vesk_script_protocol::JsonValue;
  // The fields come out in alphabetical order whatever the order they were added in, which makes
  // an exact text comparison possible. The 20 seconds are the default timeout.
  EXPECT_EQ(JsonValue::object(waiting_for("list")).dump(),
            R"({"id":"list","op":"wait_for","timeout_secs":20})");
  EXPECT_EQ(JsonValue::object(input("name", "Ada")).dump(),
            R"({"id":"name","op":"input","text":"Ada"})");
  EXPECT_EQ(JsonValue::object(text_is("count", "One item")).dump(),
            R"({"id":"count","op":"assert_text","text":"One item"})");
  EXPECT_EQ(JsonValue::object(navigate("inbox")).dump(), R"({"op":"navigate","route":"inbox"})");
  EXPECT_EQ(JsonValue::object(with_id("tap", "go")).dump(), R"({"id":"go","op":"tap"})");
}

}  // namespace
