// Image folders of the tests, named in the environment before main runs: setting the environment
// while GTK's threads run races with their reads of it, so tests write their images into these
// folders instead of pointing the environment elsewhere.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vesk_toolkit_gtk::testing {

class ResourceRoots {
 public:
  ResourceRoots() : svg_(made("svg")), images_(made("images")) {
    ::setenv("VESK_VECTOR_SVG_ROOT", svg_.c_str(), 1);
    ::setenv("VESK_IMAGE_ROOT", images_.c_str(), 1);
  }
  ~ResourceRoots() {
    std::error_code ignored;
    std::filesystem::remove_all(svg_, ignored);
    std::filesystem::remove_all(images_, ignored);
  }
  ResourceRoots(const ResourceRoots&) = delete;
  ResourceRoots& operator=(const ResourceRoots&) = delete;

  // The SVG root and the image root of this process.
  const std::filesystem::path& svg() const { return svg_; }
  const std::filesystem::path& images() const { return images_; }

 private:
  static std::filesystem::path made(const char* kind) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("vesk-gtk-") + kind + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    return pattern;
  }

  std::filesystem::path svg_;
  std::filesystem::path images_;
};

inline const ResourceRoots kResourceRoots;

}  // namespace vesk_toolkit_gtk::testing
