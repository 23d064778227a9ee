// The framework's clipboard on the desktop's: text, an image, the program's own kinds and links
// copied through `vesk_part_clipboard` are pasted by another program on the same display (a GTK
// program of its own, tests/clipboard_peer.cpp), and what that program copies is read back, also
// from a thread other than the main one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vesk_async/task.hpp>
#include <vesk_async/testing/completed.hpp>
#include <vesk_part_clipboard/clipboard.hpp>
#include <vesk_part_clipboard/content.hpp>
#include <vesk_platform_pasteboard/pasteboard.hpp>

#include "desktop_clipboard_internal.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk_toolkit_gtk {
namespace {

namespace content = vesk_part_clipboard::content;
using content::Representation;
using testing::pump_until;
using vesk_async::testing::now;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// A PNG of one colour (0xRRGGBBAA).
std::vector<std::uint8_t> png_of_colour(int width, int height, std::uint32_t colour) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) {
    for (const int shift : {24, 16, 8, 0}) {
      pixels.push_back(static_cast<std::uint8_t>(colour >> shift));
    }
  }
  return testing::png_of_rgba(width, height, pixels);
}

// "<width>x<height> <RRGGBBAA of the first pixel>" of a PNG.
std::string describe_png(std::span<const std::uint8_t> png) {
  GBytes* data = g_bytes_new(png.data(), png.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
  g_bytes_unref(data);
  if (texture == nullptr) return "not an image";
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d %02x%02x%02x%02x", width, height, pixels[2], pixels[1],
                pixels[0], pixels[3]);
  return text;
}

// Runs the peer to its end while this program's main loop answers the desktop; its output when it
// exits with 0.
std::optional<std::string> run_peer(std::vector<std::string> arguments) {
  std::vector<const char*> argv{VESK_CLIPBOARD_PEER};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
  if (process == nullptr) return std::nullopt;
  struct Outcome {
    bool done = false;
    GBytes* out = nullptr;
  } outcome;
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &outcome->out, nullptr,
                                        nullptr);
        outcome->done = true;
      },
      &outcome);
  const bool ended = pump_until([&] { return outcome.done; }, std::chrono::seconds(30));
  std::optional<std::string> text;
  if (ended && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0 &&
      outcome.out != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(outcome.out, &size));
    text = std::string(data, size);
  }
  if (outcome.out != nullptr) g_bytes_unref(outcome.out);
  if (!ended) g_subprocess_force_exit(process);
  g_object_unref(process);
  return text;
}

// The peer copying something, offered until the copier goes.
class Copier {
 public:
  explicit Copier(std::vector<std::string> arguments) {
    std::vector<const char*> argv{VESK_CLIPBOARD_PEER};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    process_ = g_subprocess_newv(argv.data(),
                                 static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                               G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                 nullptr);
    if (process_ == nullptr) return;
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    struct Line {
      bool done = false;
      std::string text;
    } line;
    g_data_input_stream_read_line_async(
        lines, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* line = static_cast<Line*>(data);
          char* text = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                            nullptr, nullptr);
          if (text != nullptr) line->text = text;
          g_free(text);
          line->done = true;
        },
        &line);
    pump_until([&] { return line.done; }, std::chrono::seconds(30));
    ready_ = line.text == "ready";
    g_object_unref(lines);
  }
  ~Copier() {
    if (process_ == nullptr) return;
    // Closing its input ends it.
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    bool ended = false;
    g_subprocess_wait_async(
        process_, nullptr,
        [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);
    if (!pump_until([&] { return ended; }, std::chrono::seconds(10))) {
      g_subprocess_force_exit(process_);
      pump_until([&] { return ended; }, std::chrono::seconds(5));
    }
    g_object_unref(process_);
  }
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  bool ready() const { return ready_; }

 private:
  GSubprocess* process_ = nullptr;
  bool ready_ = false;
};

// Whether the display's clipboard says it offers the MIME type (its owner announced it).
bool offered(const char* mime) {
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  return gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clipboard), mime);
}

class DesktopClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display";
    install_desktop_clipboard();
  }
  void TearDown() override {
    vesk_platform_pasteboard::install_desktop_clipboard(nullptr);
    gdk_clipboard_set_content(gdk_display_get_clipboard(gdk_display_get_default()), nullptr);
    testing::pump();
  }
};

TEST_F(DesktopClipboardTest, TextAnImageAndOwnKindsCopiedHereArePastedByAnotherProgram) {
  ASSERT_TRUE(vesk_part_clipboard::set_text("Grüße aus Vesk ✓"));
  EXPECT_EQ(run_peer({"read-text"}), "Grüße aus Vesk ✓");

  // An image with its description: a program that pastes pictures takes the image, one that
  // pastes text the text.
  const auto written = now(
      content::write(content::Content{{Representation("image/png", png_of_colour(4, 3, 0xd02030ff)),
                                       Representation("text/plain", bytes_of("a red square"))}}));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, (std::vector<std::string>{"image/png", "text/plain"}));
  EXPECT_EQ(run_peer({"read-texture"}), "4x3 d02030ff");
  EXPECT_EQ(run_peer({"read-text"}), "a red square");

  // Links and the program's own kinds go under their own MIME types, byte for byte.
  const std::string own("\x01\x00\xff vesk", 7);
  const std::string link = "https://example.com/a%20b\r\n";
  ASSERT_TRUE(now(content::write(
      content::Content{{Representation("application/vnd.vesk.transfer", bytes_of(own)),
                        Representation("text/uri-list", bytes_of(link))}})));
  EXPECT_EQ(run_peer({"read", "application/vnd.vesk.transfer"}), own);
  EXPECT_EQ(run_peer({"read", "text/uri-list"}), link);
  // What was not copied is not offered: the picture went with the last copy.
  EXPECT_EQ(run_peer({"read-texture"}), std::nullopt);
}

TEST_F(DesktopClipboardTest, WhatAnotherProgramCopiesIsReadBack) {
  {
    Copier peer({"copy-text", "from the peer ✓"});
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(pump_until([] { return offered("text/plain;charset=utf-8"); }));
    EXPECT_TRUE(vesk_part_clipboard::has_text());
    EXPECT_EQ(vesk_part_clipboard::get_text(), "from the peer ✓");
    const auto text = now(content::read({"image/png", "text/plain"}));
    ASSERT_TRUE(text && *text);
    EXPECT_EQ((*text)->mime(), "text/plain");
    EXPECT_EQ(std::string((*text)->bytes().begin(), (*text)->bytes().end()), "from the peer ✓");
  }
  {
    Copier peer({"copy-image", "5", "2", "10e040ff"});
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(pump_until([] { return offered("image/png"); }));
    const auto image = now(content::read({"image/png", "text/plain"}));
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->mime(), "image/png");
    EXPECT_EQ(describe_png((*image)->bytes()), "5x2 10e040ff");
    // A picture has no text.
    EXPECT_EQ(vesk_part_clipboard::get_text(), std::nullopt);
  }
  {
    Copier peer({"copy", "application/x-peer-kind", "its own bytes"});
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(pump_until([] { return offered("application/x-peer-kind"); }));
    const auto own = now(content::read({"application/x-peer-kind"}));
    ASSERT_TRUE(own && *own);
    EXPECT_EQ(std::string((*own)->bytes().begin(), (*own)->bytes().end()), "its own bytes");
    // Copying here again takes the clipboard back from the peer.
    ASSERT_TRUE(vesk_part_clipboard::set_text("mine again"));
    EXPECT_EQ(vesk_part_clipboard::get_text(), "mine again");
    EXPECT_EQ(run_peer({"read-text"}), "mine again");
  }
}

// The clipboard is used from other threads too: their calls are carried out on the main loop,
// which the test keeps running meanwhile.
TEST_F(DesktopClipboardTest, OtherThreadsCopyAndPasteThroughTheMainLoop) {
  Copier peer({"copy-text", "for a worker"});
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(pump_until([] { return offered("text/plain;charset=utf-8"); }));
  std::optional<std::string> pasted;
  bool copied = false;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    pasted = vesk_part_clipboard::get_text();
    copied = vesk_part_clipboard::set_text("from a worker");
    finished = true;
  });
  EXPECT_TRUE(pump_until([&] { return finished.load(); }, std::chrono::seconds(30)));
  worker.join();
  EXPECT_EQ(pasted, "for a worker");
  EXPECT_TRUE(copied);
  EXPECT_EQ(run_peer({"read-text"}), "from a worker");
}

// Reading another program's clipboard runs the main loop while it waits: a clipboard call made
// from that loop (a handler, a posted job) is answered there, and the read around it ends too.
TEST_F(DesktopClipboardTest, AClipboardCallFromInsideTheWaitOfAReadReturns) {
  Copier peer({"copy-text", "read twice"});
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(pump_until([] { return offered("text/plain;charset=utf-8"); }));
  struct Inner {
    bool ran = false;
    std::optional<std::string> pasted;
    bool held = false;
  } inner;
  // Runs at the first turn of the main loop: inside the wait of the read below.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* in = static_cast<Inner*>(data);
        in->pasted = vesk_part_clipboard::get_text();
        in->held = vesk_part_clipboard::has_text();
        in->ran = true;
        return G_SOURCE_REMOVE;
      },
      &inner, nullptr);
  const std::optional<std::string> outer = vesk_part_clipboard::get_text();
  ASSERT_TRUE(inner.ran) << "the main loop did not turn while the read waited";
  EXPECT_EQ(inner.pasted, "read twice");
  EXPECT_TRUE(inner.held);
  EXPECT_EQ(outer, "read twice");
  // Copying from inside the wait works as well, and the read still ends.
  bool copied = false;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = vesk_part_clipboard::set_text("copied while reading");
        return G_SOURCE_REMOVE;
      },
      &copied, nullptr);
  now(content::read({"text/plain"}));
  EXPECT_TRUE(copied);
  EXPECT_EQ(vesk_part_clipboard::get_text(), "copied while reading");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
