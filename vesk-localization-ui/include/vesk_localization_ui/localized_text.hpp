// LocalizedText: a catalog message with its arguments that pieces display. It holds no text:
// it is formatted against the current locale at every use, so what is built from it follows the
// locale and its signal arguments.
#pragma once

#include <vesk_localization/catalog.hpp>
#include <vesk_localization/farg.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace vesk_localization_ui {

class LocalizedText {
 public:
  explicit LocalizedText(std::string key, const vesk_localization::CatalogScope* scope = nullptr)
      : key_(std::move(key)), scope_(scope) {}

  // Appends an argument (any value IntoFArg converts: texts, numbers, signals of them) and
  // returns the changed value. A repeated name is kept; at formatting the later one wins.
  template <vesk_localization::IntoFArgValue V>
  LocalizedText arg(std::string_view name, V&& value) && {
    args_.emplace_back(std::string(name), vesk_localization::into_farg(std::forward<V>(value)));
    return std::move(*this);
  }

  // The text in the current locale (the locale and signal arguments are read with tracking):
  // the component catalog of the scope when there is one, else the application and core
  // catalogs.
  std::string format() const;

  // Formats once; the text does not follow later locale changes.
  operator std::string() && { return format(); }  // NOLINT: a message converts into its text

  const std::string& key() const { return key_; }
  const vesk_localization::ArgList& args() const { return args_; }
  const vesk_localization::CatalogScope* scope() const { return scope_; }

 private:
  std::string key_;
  vesk_localization::ArgList args_;
  const vesk_localization::CatalogScope* scope_;
};

// A message of the application or core catalogs.
LocalizedText tr(std::string_view key);

// A message of a component catalog; registers the scope at once.
LocalizedText tr_in(const vesk_localization::CatalogScope& scope, std::string_view key);

}  // namespace vesk_localization_ui
