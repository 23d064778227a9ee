// The open-files queue, its drain, and the files and links named by launch arguments.
#include <vesk_core/documents.hpp>
#include <vesk_core/urls.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/posting.hpp>

#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk_core::documents {

namespace {

struct BatchQueue {
  std::mutex mutex;
  std::deque<std::vector<std::string>> batches;
};

// The function-local static is built on first use, and C++ makes that construction thread-safe, so
// no initialisation order has to be arranged.
BatchQueue& queue() {
  static BatchQueue batches;
  return batches;
}

// Moves the oldest batch out under the lock and returns it by value, so drain_open_files runs the
// handler with the mutex free and a handler may itself queue more files.
std::optional<std::vector<std::string>> pop_batch() {
  BatchQueue& pending = queue();
  const std::lock_guard lock(pending.mutex);
  if (pending.batches.empty()) return std::nullopt;
  std::vector<std::string> batch = std::move(pending.batches.front());
  pending.batches.pop_front();
  return batch;
}

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a missing
// path does not.
bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::atomic<bool> g_taken{false};

}  // namespace

// At least two scheme characters must precede the first colon: "C:\a" has its colon at index 1 and
// is refused, "ab:x" passes, and "/tmp/a:b" fails on its slash.
bool link_like(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!scheme_char(entry[i])) return false;
  }
  return true;
}

void request_open_files(std::vector<std::string> paths) {
  std::vector<std::string> kept;
  for (std::string& entry : paths) {
    if (entry.empty()) continue;
    // A "file:" entry also looks like a link, but it is kept with the paths for the files handler.
    if (link_like(entry) && !entry.starts_with("file:") && !entry.starts_with('/')) {
      urls::request_open_url(std::move(entry));
      continue;
    }
    kept.push_back(std::move(entry));
  }
  if (kept.empty()) return;
  {
    BatchQueue& pending = queue();
    const std::lock_guard lock(pending.mutex);
    pending.batches.push_back(std::move(kept));
  }
  // Without a main poster the batch just stays queued until something calls drain_open_files.
  if (vesk_reactive::has_main_poster()) vesk_reactive::on_main(drain_open_files);
}

void drain_open_files() {
  while (true) {
    // The handler is read before a batch is popped, so nothing is lost while none is set. Reading
    // it again each round lets a handler replaced during the drain receive the next batch.
    const FilesHandler handler = HANDLER.get();
    if (!handler) return;
    std::optional<std::vector<std::string>> batch = pop_batch();
    if (!batch) return;
    (*handler)(*batch);
  }
}

std::vector<std::string> launch_files_in(std::span<const std::string> args) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--vesk-open-files") {
      // Everything after this flag is taken as it stands, even entries that begin with a dash.
      found.insert(found.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg == "--vesk-open-url" || arg == "--vesk-open-file") {
      // Advancing i consumes the value so the loop does not examine it again; a flag with nothing
      // after it is ignored.
      if (i + 1 < args.size()) found.push_back(args[++i]);
      continue;
    }
    if (arg.starts_with('-')) continue;
    if (arg.find("://") != std::string::npos || regular_file(arg)) found.push_back(arg);
  }
  return found;
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Arguments are separated by NUL bytes, and an empty one is kept: "a\0\0b\0" gives "a", "" and
  // "b".
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

std::vector<std::string> take_launch_files() {
  // The exchange lets just the first caller through; later calls get an empty list.
  if (g_taken.exchange(true, std::memory_order_acq_rel)) return {};
  const std::vector<std::string> args = process_arguments();
  if (args.empty()) return {};
  return launch_files_in(std::span(args).subspan(1));
}

// Expects arguments without the program name, since a program path naming a regular file would be
// queued as a document.
void forward_launch_args(std::span<const std::string> args) {
  request_open_files(launch_files_in(args));
  std::optional<windows::WindowHandle> window = windows::focused_window();
  if (!window) window = windows::initial_window();
  if (window) window->focus();
}

void set_open_files_handler(std::function<void(const std::vector<std::string>&)> handler) {
  FilesHandler shared;
  if (handler) {
    shared = std::make_shared<const std::function<void(const std::vector<std::string>&)>>(
        std::move(handler));
  }
  // The old handler is held here so that it is destroyed after the replacement is complete.
  FilesHandler replaced = HANDLER.replace(std::move(shared));
}

std::size_t pending_batches() {
  BatchQueue& pending = queue();
  const std::lock_guard lock(pending.mutex);
  return pending.batches.size();
}

}  // namespace vesk_core::documents
