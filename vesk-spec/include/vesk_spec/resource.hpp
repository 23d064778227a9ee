// Named resources of the application: image, vector and asset names, the search roots (with their
// environment overrides) that turn names into files, and the process-wide opener that turns an
// asset path into read-only bytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_spec::resource {

// A name that wraps one string; its display text is the string itself.
template <typename Tag>
class BasicName {
 public:
  BasicName() = default;
  BasicName(std::string name) : name_(std::move(name)) {}
  BasicName(std::string_view name) : name_(name) {}
  BasicName(const char* name) : name_(name) {}

  const std::string& str() const { return name_; }
  friend const std::string& to_string(const BasicName& name) { return name.name_; }
  friend auto operator<=>(const BasicName&, const BasicName&) = default;

 private:
  std::string name_;
};

// The name of a vector drawing, without extension.
using VectorName = BasicName<struct VectorNameTag>;
// A path relative to the asset roots.
using AssetName = BasicName<struct AssetNameTag>;
// A font family name.
using FontFamily = BasicName<struct FontFamilyTag>;

// A raster or vector image file name, with or without extension.
class ImageName : public BasicName<struct ImageNameTag> {
 public:
  using BasicName::BasicName;
  ImageName(const VectorName& vector) : BasicName(vector.str()) {}
};

// A folder of assets.
class AssetDir {
 public:
  explicit AssetDir(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // The folder, "/", and `relative` without its leading "/" characters. None when `relative`
  // has a ".." component, which could lead out of the folder.
  std::optional<std::string> join(std::string_view relative) const;

  friend bool operator==(const AssetDir&, const AssetDir&) = default;

 private:
  std::string path_;
};

// Read-only bytes of a resource, kept alive by their owner (an owned buffer or a read-only memory
// mapping of a file). Copies share the owner.
class Resource {
 public:
  static Resource from_vec(std::vector<std::uint8_t> bytes);
  // Wraps bytes whose lifetime `owner` guarantees.
  Resource(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::vector<std::uint8_t> to_vec() const { return {data_, data_ + size_}; }
  // Copies min(buffer size, size - offset) bytes from `offset`; 0 when the offset is at or past
  // the end.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> buffer) const;

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Names that could leave a search root (absolute paths, ".." components, NUL bytes) find nothing
// in the lookups below.

// The first image file for the name: each candidate (the name, then the name without a
// "__light" or "__bold" ending) in each image root, as it is and, when the name has no extension,
// with "png", "jpg", "jpeg", "gif", "bmp", "webp", "pdf", "svg" in that order.
std::optional<std::filesystem::path> resolve_image_file(std::string_view name);
// The first root/name.svg of the SVG roots; for a name ending in "__light" or "__bold" that no
// root has, the same for the name without that ending.
std::optional<std::filesystem::path> resolve_vector_svg(const VectorName& name);
// The first root/name.xamlgeom of the geometry roots.
std::optional<std::filesystem::path> resolve_vector_xaml(const VectorName& name);
// The first asset root under which the joined path exists (file or folder).
std::optional<std::filesystem::path> resolve_resource_path(std::string_view path);
// The same as resolve_resource_path.
std::optional<std::filesystem::path> resolve_asset_file(std::string_view path);
// The first asset root under which the joined path is a folder.
std::optional<AssetDir> resolve_asset_dir(std::string_view path);

// The stem of a name ending in "__light" or "__bold"; none without such an ending or when the
// stem would be empty.
std::optional<std::string_view> weight_alias(std::string_view name);

// Opens an asset path as bytes; installed once per process.
using ResourceOpener = std::function<std::optional<Resource>(std::string_view path)>;

// The bytes of a named asset through the installed opener, or `default_open` when none is.
std::optional<Resource> resource(const AssetName& name);
// Installs the process-wide opener unless one is installed already (the first one wins). Any
// thread may call it. Returns whether this opener was installed.
bool set_resource_opener(ResourceOpener opener);
// Resolves the path with resolve_resource_path and maps the whole regular file read-only; none
// for a missing resource or any open or mapping error. An empty file gives empty bytes.
std::optional<Resource> default_open(std::string_view path);

}  // namespace vesk_spec::resource
