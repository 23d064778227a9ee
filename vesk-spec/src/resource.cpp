/*
 * Finds resource files by name and exposes their bytes as shared, read-only ranges. A lookup
 * builds its root list from environment variables and the executable's folder, refuses names that
 * could climb out of a root, and returns the first match in root order. Contents come from the
 * installed opener when there is one, otherwise from a memory mapping of the file found. The
 * opener pointer is shared between threads and is set at most once, while a Resource holds an
 * owner that keeps its bytes alive.
 */
#include "vesk_spec/resource.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "resource_roots.hpp"

namespace vesk_spec::resource {
namespace detail {
namespace {

// The order is the preference within one root: with both a png and a jpg of the same name, the png
// is returned.
constexpr std::array<std::string_view, 8> kImageExtensions = {"png", "jpg",  "jpeg", "gif",
                                                              "bmp", "webp", "pdf",  "svg"};

struct RootTable {
  std::vector<const char*> variables;
  std::vector<const char*> defaults;
};

const RootTable& table_for(RootKind kind) {
  static const RootTable images{{"VESK_IMAGE_ROOT", "VESK_VECTOR_RASTER_ROOT", "VESK_ASSET_ROOT"},
                                {"../Resources/images", "../Resources/vectors/raster",
                                 "../Resources/assets", "images", "vectors/raster", "assets"}};
  static const RootTable svg{{"VESK_VECTOR_SVG_ROOT"}, {"../Resources/vectors/svg", "vectors/svg"}};
  static const RootTable xaml{{"VESK_VECTOR_XAML_ROOT"}, {"vectors/xaml"}};
  static const RootTable assets{{"VESK_ASSET_ROOT", "VESK_PIECE_ASSET_ROOT"},
                                {"../Resources/assets", "Resources/assets", "assets"}};
  switch (kind) {
    case RootKind::Images:
      return images;
    case RootKind::VectorSvg:
      return svg;
    case RootKind::VectorXaml:
      return xaml;
    case RootKind::Assets:
      // Assets leaves the switch and uses the final return, so the function returns a table for
      // any value.
      break;
  }
  return assets;
}

bool is_file(const std::filesystem::path& path) {
  // The error_code overload makes a failed look count as "not a file" instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

RootSources process_root_sources() {
  // The executable's folder is read once: a process keeps its executable, and every lookup
  // asked for it (two system calls each, some eighty before the first window is drawn).
  static const std::optional<std::filesystem::path> executable_dir =
      []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable link there are no default folders, and the environment roots are the only
    // ones searched.
    if (error || !executable.has_parent_path()) return std::nullopt;
    return executable.parent_path();
  }();
  RootSources sources;
  sources.getenv = [](const char* name) { return std::getenv(name); };
  sources.executable_dir = executable_dir;
  return sources;
}

std::vector<std::filesystem::path> search_roots(RootKind kind, const RootSources& sources) {
  const RootTable& table = table_for(kind);
  std::vector<std::filesystem::path> roots;
  for (const char* variable : table.variables) {
    const char* value = sources.getenv ? sources.getenv(variable) : nullptr;
    // The whole value is taken as one folder; it is not split at colons.
    if (value != nullptr && *value != '\0') roots.emplace_back(value);
  }
  if (sources.executable_dir) {
    for (const char* folder : table.defaults) roots.push_back(*sources.executable_dir / folder);
  }
  return roots;
}

bool stays_inside(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && name.front() == '/') return false;
  std::size_t start = 0;
  // The bound includes the end of the name, so the empty component after a trailing slash is
  // visited too. Components are compared whole: "a/..b/c" passes, while "a/../c" is refused at its
  // second component.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::filesystem::path> find_image_file(
    std::string_view name, const std::vector<std::filesystem::path>& roots) {
  if (!stays_inside(name)) return std::nullopt;
  // The exact name is tried in all the roots before its weight alias. "star__bold" in the last
  // root therefore wins over "star" in the first. The candidates are views into `name`.
  std::vector<std::string_view> candidates{name};
  if (const auto stem = weight_alias(name)) candidates.push_back(*stem);
  // Whatever follows a dot counts as an extension here, so "icon.v2" is tried only as it stands.
  const bool has_extension = std::filesystem::path(name).has_extension();
  for (const auto candidate : candidates) {
    for (const auto& root : roots) {
      const auto plain = root / candidate;
      // A folder that is missing holds none of the names tried in it: one look at it spares the
      // nine (most roots are missing in a given installation, and a name missed in all of them
      // cost over a hundred system calls).
      if (!is_folder(plain.parent_path())) continue;
      if (is_file(plain)) return plain;
      if (has_extension) continue;
      for (const auto extension : kImageExtensions) {
        auto extended = root / (std::string(candidate) + "." + std::string(extension));
        if (is_file(extended)) return extended;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_with_extension(
    std::string_view name, std::string_view extension,
    const std::vector<std::filesystem::path>& roots) {
  if (!stays_inside(name)) return std::nullopt;
  for (const auto& root : roots) {
    // The extension is added to the text, so a dot in the name survives: "a.b" with ".svg" becomes
    // "a.b.svg", where replace_extension would drop the "b".
    auto path = root / (std::string(name) + std::string(extension));
    std::error_code error;
    if (std::filesystem::exists(path, error)) return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_existing(std::string_view path,
                                                   const std::vector<std::filesystem::path>& roots,
                                                   bool folder_only) {
  // An empty path passes this check and joins to the root itself, so the first root that exists is
  // the answer.
  if (!stays_inside(path)) return std::nullopt;
  for (const auto& root : roots) {
    auto joined = root / path;
    std::error_code error;
    const bool found = folder_only ? std::filesystem::is_directory(joined, error)
                                   : std::filesystem::exists(joined, error);
    if (found) return joined;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::vector<std::filesystem::path> roots(detail::RootKind kind) {
  return detail::search_roots(kind, detail::process_root_sources());
}

// Null until an opener is installed. The pointer is not changed or freed after that, so readers
// can use it without a lock.
std::atomic<const ResourceOpener*> installed_opener{nullptr};

}  // namespace

std::optional<std::string> AssetDir::join(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  // Leading slashes are gone by now, so "/a/b" is read as "a/b" inside the folder. The join is
  // purely textual and does not look whether the file exists.
  if (!detail::stays_inside(relative)) return std::nullopt;
  return path_ + "/" + std::string(relative);
}

Resource Resource::from_vec(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // The pointer is taken from the vector in its final place on the heap, and before `owner` is
  // moved away in the constructor call.
  const std::uint8_t* data = owner->data();
  const std::size_t size = owner->size();
  return Resource(std::move(owner), data, size);
}

std::size_t Resource::read_at(std::size_t offset, std::span<std::uint8_t> buffer) const {
  // This test must come first, because `size_ - offset` is unsigned and would wrap. With size 10,
  // offset 8 and a buffer of 4, two bytes are copied.
  if (offset >= size_) return 0;
  const std::size_t count = std::min(buffer.size(), size_ - offset);
  if (count > 0) std::memcpy(buffer.data(), data_ + offset, count);
  return count;
}

std::optional<std::filesystem::path> resolve_image_file(std::string_view name) {
  return detail::find_image_file(name, roots(detail::RootKind::Images));
}

std::optional<std::filesystem::path> resolve_vector_svg(const VectorName& name) {
  const auto svg_roots = roots(detail::RootKind::VectorSvg);
  if (auto found = detail::find_with_extension(name.str(), ".svg", svg_roots)) return found;
  // A weight variant that has no file of its own shows the plain icon.
  if (const auto stem = weight_alias(name.str())) {
    return detail::find_with_extension(*stem, ".svg", svg_roots);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_vector_xaml(const VectorName& name) {
  return detail::find_with_extension(name.str(), ".xamlgeom", roots(detail::RootKind::VectorXaml));
}

std::optional<std::filesystem::path> resolve_resource_path(std::string_view path) {
  return detail::find_existing(path, roots(detail::RootKind::Assets), false);
}

std::optional<std::filesystem::path> resolve_asset_file(std::string_view path) {
  return resolve_resource_path(path);
}

std::optional<AssetDir> resolve_asset_dir(std::string_view path) {
  const auto folder = detail::find_existing(path, roots(detail::RootKind::Assets), true);
  if (!folder) return std::nullopt;
  return AssetDir(folder->string());
}

std::optional<std::string_view> weight_alias(std::string_view name) {
  for (const std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
    // The name must be longer than the suffix, so "__bold" alone has no alias. One suffix is
    // removed per call: "star__bold__light" gives "star__bold". The result points into `name` and
    // must not outlive its text.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

std::optional<Resource> resource(const AssetName& name) {
  // The acquire load pairs with the release in set_resource_opener, so a thread that sees the
  // pointer also sees the finished opener.
  if (const ResourceOpener* opener = installed_opener.load(std::memory_order_acquire)) {
    return (*opener)(name.str());
  }
  return default_open(name.str());
}

bool set_resource_opener(ResourceOpener opener) {
  auto candidate = std::make_unique<const ResourceOpener>(std::move(opener));
  const ResourceOpener* expected = nullptr;
  // The exchange succeeds only while the pointer is null, so the first caller wins. A later caller
  // gets false and its opener is destroyed with `candidate`.
  if (!installed_opener.compare_exchange_strong(expected, candidate.get(),
                                                std::memory_order_acq_rel)) {
    return false;
  }
  candidate.release();  // lives for the rest of the process
  return true;
}

std::optional<Resource> default_open(std::string_view path) {
  const auto file = resolve_resource_path(path);
  if (!file) return std::nullopt;
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // is mapped below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file becomes an empty owned buffer.
  if (size == 0) {
    ::close(fd);
    return Resource::from_vec({});
  }
  // The mapping stays valid after the descriptor is closed.
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) return std::nullopt;
  std::shared_ptr<const void> owner(
      mapping, [size](const void* address) { ::munmap(const_cast<void*>(address), size); });
  return Resource(std::move(owner), static_cast<const std::uint8_t*>(mapping), size);
}

}  // namespace vesk_spec::resource
