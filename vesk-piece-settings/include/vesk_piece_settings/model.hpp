// The settings an application describes once: groups of sections of rows, the groups that
// providers contribute, About data, the installed record that pages and windows read, the route
// type of the settings navigation stack and the registry of subpages. Main thread only.
#pragma once

#include <vesk_pieces/nav/description.hpp>
#include <vesk_pieces/nav/routes.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/element_id.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/image.hpp>
#include <vesk_spec/resource.hpp>
#include <vesk_spec/symbol.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_piece_settings {

using vesk_core::build::AnyPiece;
using vesk_core::element_id::ElementId;
using vesk_pieces::sources::TextSource;

// Shared closures of the model: copies of a group or row share them.
using Predicate = std::shared_ptr<const std::function<bool()>>;
using PieceFn = std::shared_ptr<const std::function<AnyPiece()>>;
using Action = std::shared_ptr<const std::function<void()>>;
// A reactive condition: read inside the reaction that shows it.
using Flag = std::function<bool()>;

// Any text value accepted where the model takes a text: fixed strings, closures, string signals
// and localised messages (re-formatted on each read).
template <typename T>
concept IntoText = vesk_pieces::sources::IntoTextValue<T>;

template <IntoText T>
TextSource text_of(T&& value) {
  return vesk_pieces::sources::into_text(std::forward<T>(value));
}

// The predicate that holds while the installed tree's back end does not answer the capability
// as unsupported (asked at each evaluation).
Predicate capability_predicate(vesk_spec::Cap capability);

// The icon of a group: a built-in symbol or a named vector image.
struct GroupIcon {
  std::variant<vesk_spec::Symbol, vesk_spec::resource::VectorName> value;

  GroupIcon(vesk_spec::Symbol symbol) : value(symbol) {}  // NOLINT: symbols are icons
  // An `Image` icon naming the vector image.
  static GroupIcon from(vesk_spec::resource::VectorName name) { return GroupIcon(std::move(name)); }

  const vesk_spec::Symbol* symbol() const { return std::get_if<vesk_spec::Symbol>(&value); }
  const vesk_spec::resource::VectorName* image() const {
    return std::get_if<vesk_spec::resource::VectorName>(&value);
  }

 private:
  explicit GroupIcon(vesk_spec::resource::VectorName name) : value(std::move(name)) {}
};

// The kind of a row with its data.
struct RowKind {
  struct Toggle {
    vesk_reactive::Signal<bool> value;
  };
  struct Choice {
    std::vector<TextSource> options;
    vesk_reactive::Signal<std::size_t> selection;
    bool segmented = false;
  };
  struct Slider {
    std::optional<double> step;
    std::pair<double, double> range;  // lower, upper
    vesk_reactive::Signal<double> value;
    std::shared_ptr<const std::function<std::string(double)>> format;
  };
  struct Stepper {
    vesk_reactive::Signal<double> value;
    double step = 1;
    double min = 0;
    double max = 0;
  };
  struct TextField {
    std::optional<TextSource> placeholder;
    vesk_reactive::Signal<std::string> value;
    bool secure = false;
  };
  struct Action {
    std::optional<Flag> busy;
    std::optional<TextSource> confirm;
    std::optional<TextSource> confirm_label;
    vesk_piece_settings::Action run;
  };
  struct Link {
    std::string url;
  };
  struct Navigate {
    PieceFn page;
  };
  struct Info {
    TextSource value;
    bool copyable = false;
  };
  struct Note {};
  struct Custom {
    PieceFn piece;
  };

  using Value = std::variant<Toggle, Choice, Slider, Stepper, TextField, Action, Link, Navigate,
                             Info, Note, Custom>;
  Value value;

  template <typename K>
  requires std::constructible_from<Value, K> RowKind(K kind)
      : value(std::move(kind)) {}  // NOLINT: each variant is a kind
};

class Row {
 public:
  // A row with that title and kind, every optional field unset.
  template <IntoText T>
  static Row make(T&& title, RowKind kind) {
    return Row(text_of(std::forward<T>(title)), std::move(kind));
  }
  Row(TextSource title, RowKind kind) : title(std::move(title)), kind(std::move(kind)) {}

  Row id(ElementId element_id) && {
    element_id_ = std::move(element_id);
    return std::move(*this);
  }
  // The row is shown only while the back end does not answer the capability as unsupported;
  // replaces an earlier predicate.
  Row requires_capability(vesk_spec::Cap capability) && {
    requires_ = capability_predicate(capability);
    return std::move(*this);
  }
  Row requires_fn(std::function<bool()> predicate) && {
    requires_ = std::make_shared<const std::function<bool()>>(std::move(predicate));
    return std::move(*this);
  }
  Row image(std::vector<std::uint8_t> bytes) && {
    image_ = vesk_spec::ImageSource(std::move(bytes));
    return std::move(*this);
  }
  Row image(vesk_spec::ImageSource source) && {
    image_ = std::move(source);
    return std::move(*this);
  }
  template <IntoText T>
  Row caption(T&& text) && {
    caption_ = text_of(std::forward<T>(text));
    return std::move(*this);
  }
  // Gates the row's control: read inside the reaction that shows it.
  Row enabled(Flag flag) && {
    enabled_ = std::move(flag);
    return std::move(*this);
  }

  std::optional<Flag> enabled_;
  TextSource title;
  RowKind kind;
  std::optional<TextSource> caption_;
  std::optional<ElementId> element_id_;
  std::optional<vesk_spec::ImageSource> image_;
  Predicate requires_;

  // Whether the row is shown now: no predicate, or the predicate holds.
  bool shown() const { return !requires_ || (*requires_)(); }
};

class Section {
 public:
  Section() = default;

  template <IntoText T>
  Section title(T&& text) && {
    title_ = text_of(std::forward<T>(text));
    return std::move(*this);
  }
  template <IntoText T>
  Section footer(T&& text) && {
    footer_ = text_of(std::forward<T>(text));
    return std::move(*this);
  }
  Section row(Row row) && {
    rows.push_back(std::move(row));
    return std::move(*this);
  }

  std::vector<Row> rows;
  std::optional<TextSource> title_;
  std::optional<TextSource> footer_;
};

class Group {
 public:
  template <IntoText T>
  Group(std::string id, T&& title) : id(std::move(id)), title(text_of(std::forward<T>(title))) {}

  // Appends the row to the last section when that one has neither title nor footer; otherwise
  // to a new untitled section of its own.
  Group row(Row row) &&;
  // Appends the section unchanged.
  Group section(Section section) && {
    sections.push_back(std::move(section));
    return std::move(*this);
  }
  // The group is visible only while the back end does not answer the capability as
  // unsupported; replaces an earlier predicate.
  Group requires_capability(vesk_spec::Cap capability) && {
    requires_ = capability_predicate(capability);
    return std::move(*this);
  }
  Group requires_fn(std::function<bool()> predicate) && {
    requires_ = std::make_shared<const std::function<bool()>>(std::move(predicate));
    return std::move(*this);
  }
  Group icon(GroupIcon icon) && {
    icon_ = std::move(icon);
    return std::move(*this);
  }
  Group image(std::vector<std::uint8_t> bytes) && {
    image_ = vesk_spec::ImageSource(std::move(bytes));
    return std::move(*this);
  }
  Group image(vesk_spec::ImageSource source) && {
    image_ = std::move(source);
    return std::move(*this);
  }
  template <IntoText T>
  Group subtitle(T&& text) && {
    subtitle_ = text_of(std::forward<T>(text));
    return std::move(*this);
  }
  Group order(std::int32_t key) && {
    order_ = key;
    return std::move(*this);
  }
  Group live_sections(std::function<std::vector<Section>()> sections) && {
    live_sections_ =
        std::make_shared<const std::function<std::vector<Section>()>>(std::move(sections));
    return std::move(*this);
  }
  Group trailing(std::function<AnyPiece()> piece) && {
    trailing_ = std::make_shared<const std::function<AnyPiece()>>(std::move(piece));
    return std::move(*this);
  }
  Group featured(bool on = true) && {
    featured_ = on;
    return std::move(*this);
  }

  // A copy whose sections are the fixed ones followed by those `live_sections` returns now;
  // the copy has no live sections.
  Group resolved() const;

  // Whether the group is visible now: no predicate, or the predicate holds.
  bool visible() const { return !requires_ || (*requires_)(); }

  std::string id;
  std::int32_t order_ = 0;
  TextSource title;
  std::optional<TextSource> subtitle_;
  std::optional<GroupIcon> icon_;
  std::optional<vesk_spec::ImageSource> image_;
  std::vector<Section> sections;
  std::shared_ptr<const std::function<std::vector<Section>()>> live_sections_;
  PieceFn trailing_;
  Predicate requires_;
  bool featured_ = false;
};

// One contributed group; a static record whose identity is its address.
struct Provider {
  std::string_view id;
  bool (*available)() = nullptr;  // false leaves the provider out; none counts as true
  Group (*group)() = nullptr;
  void (*startup)() = nullptr;  // run right before `group`, at every install using it
  std::int32_t order = 0;       // replaces the group's own order key
};

// The About data of the settings.
struct About {
  std::vector<std::pair<TextSource, std::string>> links;
  std::optional<std::string> version;
  std::optional<std::string> build;
  std::optional<std::string> privacy;
  std::optional<TextSource> name;
  std::optional<TextSource> tagline;
  std::optional<TextSource> copyright;
  std::optional<TextSource> credits;
  std::optional<TextSource> licenses;
  std::optional<std::string> image;
  std::shared_ptr<const std::function<std::optional<AnyPiece>()>> custom;

  // The version and build compiled into the program; every other field empty.
  static About from_manifest();
  // The name's current text, else the application's name as the build records it.
  std::string display_name() const;
  // "Version {version}" of the version (else the launch options' version), with " (build)"
  // appended when a build is set and not empty; none without a version.
  std::optional<std::string> version_line() const;
  std::optional<std::string> tagline_text() const;
  std::optional<std::string> credits_text() const;
  std::optional<std::string> licenses_text() const;
  std::optional<std::string> copyright_text() const;
  // What the custom function yields; none without one.
  std::optional<AnyPiece> custom_piece() const;
};

// The route of the settings navigation stack: a group (or "page:" and a subpage id), or About.
class SettingsRoute {
 public:
  struct Group {
    std::string key;
    bool operator==(const Group&) const = default;
  };
  struct About {
    bool operator==(const About&) const = default;
  };

  static SettingsRoute group(std::string key) { return SettingsRoute(Group{std::move(key)}); }
  static SettingsRoute about() { return SettingsRoute(About{}); }
  // About for "about", a group route for every other key (the empty key included).
  static SettingsRoute from_key(std::string_view key);

  std::string key() const;
  // A group's title is the current title of the first visible installed group with the key
  // (the key itself when none), a subpage's its id; About's the catalog text "vesk_about".
  std::string title() const;

  bool is_about() const { return std::holds_alternative<About>(value); }
  const Group* as_group() const { return std::get_if<Group>(&value); }

  friend bool operator==(const SettingsRoute&, const SettingsRoute&) = default;

  std::variant<Group, About> value;

 private:
  explicit SettingsRoute(std::variant<Group, About> route) : value(std::move(route)) {}
};

// The resolved description, shared and held per thread.
class Installed {
 public:
  // A record of the groups (in their final order), creating its `selected` and `stack` signals
  // in the root scope; `title` none means the default title.
  static std::shared_ptr<Installed> create(std::vector<vesk_piece_settings::Group> groups,
                                           std::optional<vesk_piece_settings::About> about,
                                           std::optional<TextSource> title, bool stacked);

  // The groups whose predicate is unset or holds, in order.
  std::vector<vesk_piece_settings::Group> visible_groups() const;
  // The visible groups that are not featured.
  std::vector<vesk_piece_settings::Group> listed_groups() const;
  // The first visible group with the id.
  std::optional<vesk_piece_settings::Group> group(std::string_view id) const;

  std::vector<vesk_piece_settings::Group> groups;
  std::optional<vesk_piece_settings::About> about;
  TextSource title;
  vesk_reactive::Signal<std::string> selected;
  vesk_reactive::Signal<std::vector<SettingsRoute>> stack;
  bool stacked = false;
  bool in_app = false;

  Installed(std::vector<vesk_piece_settings::Group> groups,
            std::optional<vesk_piece_settings::About> about, TextSource title,
            vesk_reactive::Signal<std::string> selected,
            vesk_reactive::Signal<std::vector<SettingsRoute>> stack, bool stacked)
      : groups(std::move(groups)),
        about(std::move(about)),
        title(std::move(title)),
        selected(selected),
        stack(stack),
        stacked(stacked) {}
};

using InstalledRef = std::shared_ptr<Installed>;

// The handle to the installed settings.
class Prefs {
 public:
  explicit Prefs(InstalledRef installed) : installed_(std::move(installed)) {}
  const InstalledRef& installed() const { return installed_; }

  // Whether the settings belong in the application's own navigation: stacked, and the back end
  // has no application menu.
  bool in_nav() const;
  // A sidebar item (key `id`, titled with the settings title) whose page is the stacked
  // settings, when `in_nav()` holds; places the settings in the application's navigation.
  std::optional<vesk_pieces::nav::NavItem<std::string>> nav_item(std::string id) const;
  // The stacked settings without Done; places them in the application's navigation.
  AnyPiece page() const;
  // The settings title's current text.
  std::string title() const;
  // The page or body of the first visible group with the id; empty when none.
  AnyPiece group_page(std::string_view id) const;
  AnyPiece group_body(std::string_view id) const;
  AnyPiece about_page(const SettingsRoute& route) const;
  bool open() const;
  bool open_at(std::string_view id) const;

 private:
  InstalledRef installed_;
};

// The description an application builds.
class Preferences {
 public:
  Preferences() = default;
  static Preferences make() { return Preferences(); }

  Preferences group(vesk_piece_settings::Group group) && {
    groups.push_back(std::move(group));
    return std::move(*this);
  }
  Preferences provider(const Provider& provider) && {
    providers.push_back(&provider);
    return std::move(*this);
  }
  Preferences without_provider(std::string_view id) && {
    excluded.emplace_back(id);
    return std::move(*this);
  }
  Preferences about(vesk_piece_settings::About about) && {
    about_ = std::move(about);
    return std::move(*this);
  }
  template <IntoText T>
  Preferences title(T&& text) && {
    title_ = text_of(std::forward<T>(text));
    return std::move(*this);
  }
  Preferences window_size(double width, double height) && {
    window_size_ = vesk_geometry::Size{width, height};
    return std::move(*this);
  }
  Preferences skip_registered_providers(bool skip = true) && {
    skip_registered_providers_ = skip;
    return std::move(*this);
  }
  // True: a navigation stack; false: a window with a sidebar; unset: decided at install.
  Preferences presentation(bool stacked) && {
    presentation_ = stacked;
    return std::move(*this);
  }

  // Resolves the description (providers, duplicate ids, order), installs it as the thread's
  // record and registers the settings and About windows and the route controllers.
  Prefs install() &&;

  std::vector<vesk_piece_settings::Group> groups;
  std::vector<const Provider*> providers;
  std::vector<std::string> excluded;
  std::optional<vesk_piece_settings::About> about_;
  std::optional<TextSource> title_;
  vesk_geometry::Size window_size_{560, 640};
  bool skip_registered_providers_ = false;
  std::optional<bool> presentation_;
};

// The default title of the settings, evaluated at every read: "vesk_preferences" under the
// toolkit keys "gtk" and "qt", else "vesk_settings".
TextSource default_title();

// ---- Providers ----

// Adds the provider to this thread's run-time list unless that very provider is there.
void register_provider(const Provider& provider);
// The providers compiled into the program, in link order.
std::vector<const Provider*> linked_providers();
// The link-time providers, then the run-time ones not already in the list.
std::vector<const Provider*> all_providers();

// ---- Installed record and subpages ----

// The thread's installed record; null when nothing is installed.
InstalledRef installed();
// Replaces the thread's installed record (null clears it) and answers the previous one.
InstalledRef set_installed(InstalledRef record);

// Registers the subpage's builder under the id (replacing an earlier one) and shows it: pushed
// onto the stack when the settings are stacked, else in a window "vesk.settings.{id}" of 480 by
// 560 points titled with the id (an open one is brought to the front).
void push_subpage(const Installed& installed, std::string id, std::function<AnyPiece()> builder);
// The builder registered under the id.
PieceFn subpage(std::string_view id);

}  // namespace vesk_piece_settings

template <>
struct vesk_pieces::nav::Route<vesk_piece_settings::SettingsRoute> {
  static std::string key(const vesk_piece_settings::SettingsRoute& route) { return route.key(); }
  static std::optional<vesk_piece_settings::SettingsRoute> from_key(std::string_view segment) {
    return vesk_piece_settings::SettingsRoute::from_key(segment);
  }
  static std::string title(const vesk_piece_settings::SettingsRoute& route) {
    return route.title();
  }
};

// Places a provider in the program's link-time list; use at namespace scope of a source file
// that the CMake helper vesk_settings_providers() names, so every binary linking the library
// keeps it.
#define VESK_SETTINGS_PROVIDER(provider)                                                          \
  [[gnu::used,                                                                                    \
    gnu::section("vesk_settings_providers")]] static const ::vesk_piece_settings::Provider* const \
      vesk_settings_provider_entry_##provider = &provider

#if defined(VESK_SETTINGS_PROVIDER_ANCHOR) && !defined(VESK_SETTINGS_PROVIDER_ANCHOR_DEFINED_)
#define VESK_SETTINGS_PROVIDER_ANCHOR_DEFINED_
extern "C" [[gnu::used]] void VESK_SETTINGS_PROVIDER_ANCHOR() {}
#endif
