// The GdkClipboard behind the general pasteboard. The pasteboard's calls are synchronous and may
// come from any thread, while GDK answers on the main thread and reads another program's content
// asynchronously: a call from another thread is handed to the main loop and waited for (a while),
// and a read on the main thread runs the main loop until the content came, the owner stopped
// answering or a few seconds passed. Content this program offered is answered from its own
// copy without asking the desktop.
#include "desktop_clipboard_internal.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <vesk_platform_pasteboard/pasteboard.hpp>

#include "backend.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

using vesk_platform_pasteboard::Bytes;

// How long a read waits for the clipboard's owner, and a call from another thread for the main
// loop.
constexpr gint64 kReadWaitUs = 5'000'000;
constexpr auto kMainWait = std::chrono::seconds(10);

// Runs `body` on the main thread and answers its result: at once on the main thread, else
// through the main loop. A call the main loop has not begun after a while is given up with
// `fallback` (the loop is busy, or waits for this thread); one it has begun is waited for, as
// `body` refers to the caller's values.
template <typename T, typename Body>
T on_main(T fallback, Body body) {
  if (is_main_thread()) return vesk_process::ffi_guard::contain(fallback, body);
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool abandoned = false;
    std::optional<T> result;
  };
  auto shared = std::make_shared<Shared>();
  post_job([shared, &body, fallback] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->abandoned) return;
      shared->started = true;
    }
    T result = vesk_process::ffi_guard::contain(fallback, body);
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, kMainWait, [&] { return shared->result.has_value(); })) {
    if (!shared->started) {
      shared->abandoned = true;
      return fallback;
    }
    shared->done.wait(lock, [&] { return shared->result.has_value(); });
  }
  return std::move(*shared->result);
}

// Runs the main loop until `done` answers true or the time ran out; answers `done`'s last answer.
template <typename Done>
bool iterate_until(Done done, gint64 timeout_us) {
  bool expired = false;
  const guint timer = g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>(timeout_us / 1000),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  bool answer = done();
  while (!answer && !expired) {
    g_main_context_iteration(nullptr, TRUE);
    answer = done();
  }
  if (!expired) g_source_remove(timer);
  return answer;
}

// An asynchronous read of a stream into memory, at most `limit` bytes and one more.
struct StreamRead {
  GInputStream* stream = nullptr;  // a reference
  std::size_t limit = 0;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk{};
  GCancellable* cancellable = nullptr;  // a reference
  bool done = false;
  bool failed = false;

  void next() {
    const std::size_t room = limit + 1 - bytes.size();
    g_input_stream_read_async(stream, chunk.data(), std::min(room, chunk.size()),
                              G_PRIORITY_DEFAULT, cancellable, &StreamRead::on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<StreamRead*>(data);
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (count < 0) {
      read->failed = read->done = true;
      return;
    }
    read->bytes.insert(read->bytes.end(), read->chunk.begin(), read->chunk.begin() + count);
    if (count == 0 || read->bytes.size() > read->limit) {
      read->done = true;
      return;
    }
    read->next();
  }
};

class GdkDesktopClipboard final : public vesk_platform_pasteboard::DesktopClipboard {
 public:
  explicit GdkDesktopClipboard(GdkClipboard* clipboard)
      : clipboard_(GDK_CLIPBOARD(g_object_ref(clipboard))) {}
  ~GdkDesktopClipboard() override {
    // The process ends with it: the main loop may be gone, so nothing of GDK is touched.
  }

  bool offer(std::vector<std::pair<std::string, Bytes>> entries) override {
    return on_main(false, [&] { return offer_now(entries); });
  }

  bool holds_offer() override {
    return on_main(false, [&] { return holds_now(); });
  }

  std::vector<std::string> mime_types() override {
    return on_main(std::vector<std::string>(), [&] {
      std::vector<std::string> mimes;
      gsize count = 0;
      const char* const* types =
          gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard_), &count);
      for (gsize i = 0; i < count; ++i) mimes.emplace_back(types[i]);
      return mimes;
    });
  }

  Bytes read(std::span<const std::string> mimes, std::size_t limit) override {
    return on_main(Bytes(), [&] { return read_now(mimes, limit); });
  }

 private:
  bool offer_now(const std::vector<std::pair<std::string, Bytes>>& entries) {
    if (offered_ != nullptr) g_object_unref(offered_);
    offered_ = nullptr;
    // Emptied as an offer of nothing, never by giving the clipboard up: a selection given up and
    // taken again within one millisecond is announced to GDK in an order that makes it take the
    // new offer for another program's.
    std::vector<GdkContentProvider*> providers;
    for (const auto& [mime, bytes] : entries) {
      // GDK holds the bytes without a copy: the buffer is shared and never changed.
      auto* held = new Bytes(bytes);
      GBytes* data =
          g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
                                     [](gpointer p) { delete static_cast<Bytes*>(p); }, held);
      providers.push_back(gdk_content_provider_new_for_bytes(mime.c_str(), data));
      g_bytes_unref(data);
    }
    GdkContentProvider* content =
        gdk_content_provider_new_union(providers.data(), providers.size());
    const bool taken = gdk_clipboard_set_content(clipboard_, content) != FALSE;
    offered_ = taken ? content : nullptr;
    if (!taken) g_object_unref(content);
    return taken;
  }

  bool holds_now() const {
    return offered_ != nullptr && gdk_clipboard_is_local(clipboard_) &&
           gdk_clipboard_get_content(clipboard_) == offered_;
  }

  Bytes read_now(std::span<const std::string> mimes, std::size_t limit) {
    // Only a type the clipboard offers is asked for: no round trip to the owner for nothing.
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard_);
    const std::string* chosen = nullptr;
    for (const std::string& mime : mimes) {
      if (gdk_content_formats_contain_mime_type(formats, mime.c_str())) {
        chosen = &mime;
        break;
      }
    }
    if (chosen == nullptr) return nullptr;
    struct Opening {
      GInputStream* stream = nullptr;
      bool done = false;
      bool abandoned = false;  // the read gave up waiting for it
    };
    auto opening = std::make_shared<Opening>();
    GCancellable* cancellable = g_cancellable_new();
    const char* types[] = {chosen->c_str(), nullptr};
    gdk_clipboard_read_async(
        clipboard_, types, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* held = static_cast<std::shared_ptr<Opening>*>(data);
          (*held)->stream =
              gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
          (*held)->done = true;
          if ((*held)->abandoned && (*held)->stream != nullptr) {
            g_object_unref((*held)->stream);
            (*held)->stream = nullptr;
          }
          delete held;
        },
        new std::shared_ptr<Opening>(opening));
    const gint64 deadline = g_get_monotonic_time() + kReadWaitUs;
    Bytes result;
    if (iterate_until([&] { return opening->done; }, kReadWaitUs) && opening->stream != nullptr) {
      auto* reading = new StreamRead();
      reading->stream = opening->stream;
      reading->limit = limit;
      reading->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
      opening->stream = nullptr;
      reading->next();
      const gint64 left = std::max<gint64>(deadline - g_get_monotonic_time(), 1000);
      if (iterate_until([&] { return reading->done; }, left) && !reading->failed) {
        result = std::make_shared<const std::vector<std::uint8_t>>(std::move(reading->bytes));
      }
      if (!reading->done) {
        // The owner stopped sending: the read ends once GIO hears of the cancellation.
        g_cancellable_cancel(cancellable);
        iterate_until([&] { return reading->done; }, 1'000'000);
      }
      g_input_stream_close(reading->stream, nullptr, nullptr);
      g_object_unref(reading->stream);
      g_object_unref(reading->cancellable);
      if (reading->done) {
        delete reading;
      }  // else GIO still holds it: left to the process
    } else if (!opening->done) {
      opening->abandoned = true;
      g_cancellable_cancel(cancellable);
    }
    if (opening->stream != nullptr) g_object_unref(opening->stream);
    g_object_unref(cancellable);
    return result;
  }

  GdkClipboard* clipboard_;
  GdkContentProvider* offered_ = nullptr;  // a reference to the last offer
};

}  // namespace

void install_desktop_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  vesk_platform_pasteboard::install_desktop_clipboard(
      std::make_shared<GdkDesktopClipboard>(gdk_display_get_clipboard(display)));
}

}  // namespace vesk_toolkit_gtk
