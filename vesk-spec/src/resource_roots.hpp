// The search roots of resource lookups and the lookups over an explicit root list, so that the
// order of roots can be checked without touching the process environment or the executable's
// folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk_spec::resource::detail {

enum class RootKind { Images, VectorSvg, VectorXaml, Assets };

struct RootSources {
  // Reads an environment variable; null when unset.
  std::function<const char*(const char*)> getenv;
  // The folder of the running executable, when known.
  std::optional<std::filesystem::path> executable_dir;
};

// The process environment and the folder of /proc/self/exe.
RootSources process_root_sources();

// Set (non-empty) environment roots first, then the default folders beside the executable.
std::vector<std::filesystem::path> search_roots(RootKind kind, const RootSources& sources);

// True when `name` is relative, has no ".." component and no NUL byte.
bool stays_inside(std::string_view name);

std::optional<std::filesystem::path> find_image_file(
    std::string_view name, const std::vector<std::filesystem::path>& roots);
std::optional<std::filesystem::path> find_with_extension(
    std::string_view name, std::string_view extension,
    const std::vector<std::filesystem::path>& roots);
std::optional<std::filesystem::path> find_existing(std::string_view path,
                                                   const std::vector<std::filesystem::path>& roots,
                                                   bool folder_only);

}  // namespace vesk_spec::resource::detail
