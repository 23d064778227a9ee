#include <vesk_platform_swiftui/bridge.h>
#include <vesk_platform_swiftui/provider.hpp>

#include <fmt/core.h>

#include <cstdio>
#include <exception>
#include <map>

namespace vesk_platform_swiftui {
namespace {

// The process's provider classes and its keyed views; main thread only.
std::map<std::string, ProviderFactory, std::less<>>& provider_classes() {
  static auto* classes = new std::map<std::string, ProviderFactory, std::less<>>();
  return *classes;
}

std::map<std::string, HostingView*, std::less<>>& retained_views() {
  static auto* views = new std::map<std::string, HostingView*, std::less<>>();
  return *views;
}

// The system log of this platform is the process's standard error.
void system_log(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

class MissingProvider : public Provider {
 public:
  explicit MissingProvider(std::string name = "?") : name_(std::move(name)) {}
  AnyView body(const std::optional<std::string>&) override { return error_view(name_); }

 private:
  std::string name_;
};

std::optional<std::string> text_of(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// A provider's body runs inside a C call: a failure is logged and gives nothing.
std::optional<AnyView> try_body(Provider& provider, const std::optional<std::string>& props) {
  try {
    return provider.body(props);
  } catch (const std::exception& error) {
    system_log(fmt::format("vesk-piece-swiftui: a provider's body failed: {}", error.what()));
  } catch (...) {
    system_log("vesk-piece-swiftui: a provider's body failed");
  }
  return std::nullopt;
}

}  // namespace

AnyView Provider::body(const std::optional<std::string>&) {
  return AnyView{EmptyView{}};
}

bool register_provider_class(std::string_view class_name, ProviderFactory factory) {
  if (!factory) return false;
  return provider_classes().emplace(std::string(class_name), std::move(factory)).second;
}

std::string provider_class_name(std::string_view view_name) {
  std::string name = "VeskView_";
  for (char c : view_name) name.push_back(c == '.' ? '_' : c);
  return name;
}

std::shared_ptr<Provider> provider_for(std::string_view view_name) {
  const std::string class_name = provider_class_name(view_name);
  const auto& classes = provider_classes();
  if (auto it = classes.find(class_name); it != classes.end()) {
    if (std::shared_ptr<Provider> provider = it->second()) return provider;
  }
  system_log(fmt::format("vesk-piece-swiftui: no provider class {} is registered for the view {}",
                         class_name, view_name));
  return std::make_shared<MissingProvider>(std::string(view_name));
}

AnyView error_view(std::string_view name) {
  return AnyView{TextView{fmt::format("\u27e8{}?\u27e9", name), "red", 4.0}};
}

namespace {

void* make(const char* name, const char* props, const char* key) {
  try {
    const std::string view_name = name != nullptr ? name : "?";
    const std::optional<std::string> properties = text_of(props);
    auto& retained = retained_views();
    if (key != nullptr) {
      if (auto it = retained.find(std::string_view(key)); it != retained.end()) {
        HostingView* view = it->second;
        view->remove_from_superview();
        if (view->provider()) {
          if (auto root = try_body(*view->provider(), properties)) {
            view->set_root_view(std::move(*root));
          }
        }
        view->retain();  // the caller's retain; the table keeps its own
        return static_cast<View*>(view);
      }
    }
    std::shared_ptr<Provider> provider =
        name != nullptr ? provider_for(view_name) : std::make_shared<MissingProvider>();
    std::optional<AnyView> root = try_body(*provider, properties);
    auto* view = new HostingView(root ? std::move(*root) : error_view(view_name));
    view->set_provider(std::move(provider));
    if (key != nullptr) {
      view->retain();
      retained.emplace(std::string(key), view);
    }
    return static_cast<View*>(view);
  } catch (...) {
    system_log("vesk-piece-swiftui: could not make a view");
    return nullptr;
  }
}

void update(void* view, const char* props) {
  try {
    auto* hosting = dynamic_cast<HostingView*>(static_cast<View*>(view));
    if (hosting == nullptr || !hosting->provider()) return;
    if (auto root = try_body(*hosting->provider(), text_of(props))) {
      hosting->set_root_view(std::move(*root));
    }
  } catch (...) {
    system_log("vesk-piece-swiftui: could not update a view");
  }
}

}  // namespace
}  // namespace vesk_platform_swiftui

extern "C" void* vesk_swiftui_make(const char* name, const char* props, const char* key) {
  return vesk_platform_swiftui::make(name, props, key);
}

extern "C" void vesk_swiftui_update(void* view, const char* props) {
  vesk_platform_swiftui::update(view, props);
}
