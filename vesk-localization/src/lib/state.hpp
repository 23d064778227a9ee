// The localisation state of one thread (held by the root under STATE).
#pragma once

#include <vesk_localization/bundles.hpp>
#include <vesk_reactive/signal.hpp>

#include <map>
#include <memory>
#include <string>

namespace vesk_localization::detail {

struct State {
  std::string source_locale = "en";
  std::map<const CatalogScope*, std::unique_ptr<ScopedBundles>> components;
  BundleMap application;
  BundleMap core;
  vesk_reactive::Signal<std::string> locale;
};

// Creates the thread's state when it does not exist yet; returns it.
State& ensure_state();

}  // namespace vesk_localization::detail
