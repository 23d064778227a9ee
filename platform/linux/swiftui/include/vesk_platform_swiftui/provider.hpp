// View providers of the bridge, found by class name: the provider of the view name N is the
// class registered as "VeskView_" followed by N with every "." replaced by "_". Applications
// register their provider classes, usually with a namespace-scope `ProviderRegistration`.
#pragma once

#include <vesk_platform_swiftui/view.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_platform_swiftui {

// The base class of view providers; the base body is the empty view.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual AnyView body(const std::optional<std::string>& props);
};

using ProviderFactory = std::function<std::shared_ptr<Provider>()>;

// Registers a provider class under its class name. The first registration of a name stays; a
// later one is refused (false).
bool register_provider_class(std::string_view class_name, ProviderFactory factory);

class ProviderRegistration {
 public:
  ProviderRegistration(std::string_view class_name, ProviderFactory factory) {
    register_provider_class(class_name, std::move(factory));
  }
};

// "VeskView_" and the view name with every "." replaced by "_".
std::string provider_class_name(std::string_view view_name);

// A new provider of the registered class for the view name. Without one, writes one line to the
// system log ("vesk-piece-swiftui: no ...") and returns a stand-in whose body is the error view.
std::shared_ptr<Provider> provider_for(std::string_view view_name);

// The view name between U+27E8 and U+27E9 with a question mark after it, red, padded by 4.
AnyView error_view(std::string_view name);

}  // namespace vesk_platform_swiftui
