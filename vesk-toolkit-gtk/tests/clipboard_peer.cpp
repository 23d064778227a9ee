// Another program on the same display, for the tests of the desktop's clipboard: it reads what
// is on the clipboard as a GTK program pastes it, or copies something and keeps it offered until
// its standard input closes.
//   clipboard_peer read-text              the text, on standard output
//   clipboard_peer read-texture           "<width>x<height> <RRGGBBAA of the first pixel>"
//   clipboard_peer read <mime>            the bytes of that type
//   clipboard_peer copy-text <text>       then "ready"
//   clipboard_peer copy-image <w> <h> <RRGGBBAA>   a picture of one colour, then "ready"
//   clipboard_peer copy <mime> <text>     the text's bytes under the type, then "ready"
// Exits 0 when it did what it was asked, 1 when the clipboard had nothing of the kind, 2 for a
// wrong command line.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_status = 1;
bool g_done = false;

void finish(int status) {
  g_status = status;
  g_done = true;
}

// GDK learns what the clipboard's owner offers a moment after it starts: reads wait for it.
void wait_for_formats(GdkClipboard* clipboard) {
  const gint64 deadline = g_get_monotonic_time() + 10'000'000;
  while (g_get_monotonic_time() < deadline) {
    gsize count = 0;
    gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard), &count);
    if (count > 0) return;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

void on_text(GObject* source, GAsyncResult* result, gpointer) {
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
  if (text == nullptr) return finish(1);
  std::fwrite(text, 1, std::strlen(text), stdout);
  g_free(text);
  finish(0);
}

void on_texture(GObject* source, GAsyncResult* result, gpointer) {
  GdkTexture* texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
  if (texture == nullptr) return finish(1);
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  g_object_unref(texture);
  // Cairo's ARGB32 in memory: B, G, R, A.
  std::printf("%dx%d %02x%02x%02x%02x", width, height, pixels[2], pixels[1], pixels[0], pixels[3]);
  finish(0);
}

void on_stream(GObject* source, GAsyncResult* result, gpointer) {
  GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
  if (stream == nullptr) return finish(1);
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      memory, stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* target, GAsyncResult* spliced, gpointer) {
        if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), spliced, nullptr) < 0) {
          return finish(1);
        }
        GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(target));
        gsize size = 0;
        const void* data = g_bytes_get_data(bytes, &size);
        std::fwrite(data, 1, size, stdout);
        g_bytes_unref(bytes);
        finish(0);
      },
      nullptr);
  g_object_unref(stream);
}

// Keeps the offer until standard input closes (the test is done) or another program took the
// clipboard.
void serve(GdkClipboard* clipboard) {
  std::printf("ready\n");
  std::fflush(stdout);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        char buffer[256];
        gsize read = 0;
        const GIOStatus status =
            g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          finish(0);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_signal_connect(clipboard, "changed", G_CALLBACK(+[](GdkClipboard* board, gpointer) {
                     if (!gdk_clipboard_is_local(board)) finish(0);
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!gtk_init_check()) return 2;
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  const std::string command = argv[1];
  if (command == "read-text") {
    wait_for_formats(clipboard);
    gdk_clipboard_read_text_async(clipboard, nullptr, on_text, nullptr);
  } else if (command == "read-texture") {
    wait_for_formats(clipboard);
    gdk_clipboard_read_texture_async(clipboard, nullptr, on_texture, nullptr);
  } else if (command == "read" && argc == 3) {
    wait_for_formats(clipboard);
    const char* types[] = {argv[2], nullptr};
    gdk_clipboard_read_async(clipboard, types, G_PRIORITY_DEFAULT, nullptr, on_stream, nullptr);
  } else if (command == "copy-text" && argc == 3) {
    gdk_clipboard_set_text(clipboard, argv[2]);
    serve(clipboard);
  } else if (command == "copy-image" && argc == 5) {
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const unsigned long colour = std::strtoul(argv[4], nullptr, 16);
    if (width <= 0 || height <= 0) return 2;
    std::vector<guchar> pixels;
    for (int i = 0; i < width * height; ++i) {
      pixels.push_back(static_cast<guchar>(colour >> 24));
      pixels.push_back(static_cast<guchar>(colour >> 16));
      pixels.push_back(static_cast<guchar>(colour >> 8));
      pixels.push_back(static_cast<guchar>(colour));
    }
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture =
        gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, width * 4);
    g_bytes_unref(bytes);
    gdk_clipboard_set_texture(clipboard, texture);
    g_object_unref(texture);
    serve(clipboard);
  } else if (command == "copy" && argc == 4) {
    GBytes* bytes = g_bytes_new(argv[3], std::strlen(argv[3]));
    GdkContentProvider* content = gdk_content_provider_new_for_bytes(argv[2], bytes);
    g_bytes_unref(bytes);
    gdk_clipboard_set_content(clipboard, content);
    g_object_unref(content);
    serve(clipboard);
  } else {
    return 2;
  }
  // A peer never outlives a test that forgot it.
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        finish(1);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  while (!g_done) g_main_context_iteration(nullptr, TRUE);
  std::fflush(stdout);
  return g_status;
}
