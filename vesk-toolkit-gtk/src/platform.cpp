// The platform: the GtkApplication and its main loop, posting to the main loop, the user's
// languages, and the application-wide signals (opened links and files, a second launch,
// termination, appearance and motion settings), and the process signals that quit the program.
#include <fmt/format.h>
#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <vesk_core/direction.hpp>
#include <vesk_core/documents.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/urls.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_fonts/font_files.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>
#include <vesk_platform_fonts/fonts.hpp>

#include "appearance_internal.hpp"
#include "backend.hpp"
#include "desktop_clipboard_internal.hpp"
#include "menus_internal.hpp"
#include "vesk_process/env.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_process/storage.hpp"
#include "vesk_spec/lifecycle.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/rules.hpp"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

using Job = vesk_spec::Platform::Job;

gboolean run_job(gpointer data) {
  auto* job = static_cast<Job*>(data);
  vesk_process::ffi_guard::contain([&] { (*job)(); });
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  delete static_cast<Job*>(data);
}

// The widget tree of the first window for the dump: types, names and frames, never texts.
void dump_widget(GtkWidget* widget, int depth, std::string& out) {
  graphene_rect_t bounds{};
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr || !gtk_widget_compute_bounds(widget, parent, &bounds)) {
    bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(widget)),
                                static_cast<float>(gtk_widget_get_height(widget)));
  }
  out += fmt::format("{:{}}{} \"{}\" ({}, {}, {}, {})\n", "", depth * 2, G_OBJECT_TYPE_NAME(widget),
                     gtk_widget_get_name(widget), bounds.origin.x, bounds.origin.y,
                     bounds.size.width, bounds.size.height);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    dump_widget(child, depth + 1, out);
  }
}

void start_dump_thread() {
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      post_job([] {
        State& s = state();
        if (!s.first) return;
        std::string text;
        dump_widget(GTK_WIDGET(s.first->window), 0, text);
        if (vesk_log::enabled(vesk_log::Level::Warn, kTarget)) {
          vesk_log::log(vesk_log::Level::Warn, kTarget, text);
        }
      });
    }).detach();
  } catch (const std::system_error&) {
    vesk::fatal("failed to spawn thread");
  }
}

void note_appearance(GObject*, void* /* property */, gpointer) {
  // Reported on a later turn, never inside GTK's notification.
  post_job([] { vesk_core::note_appearance_changed(); });
}

void note_motion(GObject*, void* /* property */, gpointer) {
  post_job([] { vesk_core::note_motion_changed(); });
}

void register_fonts() {
  for (const auto& path : vesk_fonts::bundled_fonts()) {
    if (!vesk_platform_fonts::register_for_process(path)) {
      vesk_log::warn(kTarget, "could not register bundled font {}", path.string());
    }
  }
  // Pango picks up the fonts fontconfig learned.
  if (PangoFontMap* map = pango_cairo_font_map_get_default(); map != nullptr) {
    pango_font_map_changed(map);
  }
}

// Windows carry the application's icon, named by the application id as its desktop entry names
// it: the icon theme finds it where it was installed for the desktop, or beside the program (the
// build tree's icons/, and the share/icons/ of a prefix the program was installed to, in
// lib/<program>/).
void use_application_icon() {
  const std::string id = vesk_process::storage::app_id();
  if (!g_application_id_is_valid(id.c_str())) return;
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) {
      const std::filesystem::path beside = program.parent_path();
      for (const std::filesystem::path& folder : {beside / "icons", beside / "../../share/icons"}) {
        const std::filesystem::path plain = folder.lexically_normal();
        if (std::filesystem::is_directory(plain / "hicolor", error)) {
          gtk_icon_theme_add_search_path(theme, plain.c_str());
        }
      }
    }
  }
  gtk_window_set_default_icon_name(id.c_str());
}

struct RunContext {
  GtkToolkit* toolkit = nullptr;
  std::unique_ptr<vesk_spec::Toolkit> owned;
  const vesk_spec::WindowOptions* options = nullptr;
  vesk_spec::Platform::Start start;
  bool activated = false;
};

void on_startup(GApplication*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    if (vesk_core::is_rtl()) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    GtkSettings* settings = gtk_settings_get_default();
    if (const auto theme = vesk_process::env_text("VESK_THEME")) {
      if (*theme == "light" || *theme == "dark") force_variant(*theme == "dark");
    }
    register_fonts();
    use_application_icon();
    // The framework's clipboard is the display's from now on.
    install_desktop_clipboard();
    install_app_actions(state().app);
    if (!vesk_core::menu::has_app_menu()) {
      install_menu_bar(arrange_menu_bar(standard_menu_model(), state().app_name));
    }
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(note_appearance), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(note_appearance), nullptr);
    g_signal_connect(settings, "notify::gtk-enable-animations", G_CALLBACK(note_motion), nullptr);
    follow_desktop();
  });
}

void on_activate(GApplication*, gpointer data) {
  vesk_process::ffi_guard::contain([&] {
    auto* context = static_cast<RunContext*>(data);
    if (context->activated) {
      // Launched again: a new window when none shows.
      State& s = state();
      bool visible = s.first && gtk_widget_get_visible(GTK_WIDGET(s.first->window));
      for (const auto& record : s.secondary) {
        visible = visible || gtk_widget_get_visible(GTK_WIDGET(record->window));
      }
      if (!visible) vesk_core::windows::open_new_window();
      return;
    }
    context->activated = true;
    const vesk_spec::WindowOptions& options = *context->options;
    const vesk_spec::View content = context->toolkit->make_window(options, false, std::nullopt);
    if (const auto appearance = vesk_process::env_text("VESK_APPEARANCE")) {
      if (*appearance == "dark" || *appearance == "light") force_variant(*appearance == "dark");
    }
    // The content is first laid out at the size the window is to have (fitted to the screen, or
    // as the last run left it), not at the options' size first.
    const FirstWindowPlan plan = plan_first_window(options);
    vesk_spec::Platform::Start start = std::move(context->start);
    start(std::move(context->owned), content, plan.content);
    present_first_window(options, plan);
    if (std::getenv("VESK_DUMP") != nullptr) start_dump_thread();
  });
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    std::vector<std::string> file_urls;
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      if (uri == nullptr) continue;
      std::string text(uri);
      g_free(uri);
      if (g_file_has_uri_scheme(files[i], "file")) {
        file_urls.push_back(std::move(text));
      } else {
        vesk_core::urls::request_open_url(std::move(text));
      }
    }
    vesk_core::documents::request_open_files(std::move(file_urls));
  });
}

// The sources through which the termination signals quit the application; main thread only.
std::vector<guint>& quit_signal_sources() {
  static std::vector<guint> sources;
  return sources;
}

// The signals take their default action again (GLib restores it with a signal's last source).
void stop_quitting_on_signals() {
  for (const guint source : std::exchange(quit_signal_sources(), {})) g_source_remove(source);
}

gboolean on_quit_signal(gpointer data) {
  const int number = GPOINTER_TO_INT(data);
  // A second signal while the application closes ends the process at once.
  stop_quitting_on_signals();
  vesk_process::ffi_guard::contain([&] {
    vesk_log::info(kTarget, "SIG{} received; quitting", sigabbrev_np(number));
    GtkApplication* app = state().app;
    if (app == nullptr) {
      // No application runs to close: the signal does what it did before it was handled (GLib
      // gives it back its default action only once this source is gone).
      std::signal(number, SIG_DFL);
      std::raise(number);
      return;
    }
    // As the Quit command does, through its own action where it is there to take.
    GActionGroup* actions = G_ACTION_GROUP(app);
    if (g_action_group_has_action(actions, "vesk-quit") &&
        g_action_group_get_action_enabled(actions, "vesk-quit")) {
      g_action_group_activate_action(actions, "vesk-quit", nullptr);
    } else {
      g_application_quit(G_APPLICATION(app));
    }
  });
  return G_SOURCE_REMOVE;
}

void on_shutdown(GApplication*, gpointer) {
  // The close has begun: a signal from now on ends the process at once.
  stop_quitting_on_signals();
  vesk_process::ffi_guard::contain([&] {
    // Quitting with the first window still shown (closing it kept its frame already).
    remember_first_frame();
    emit(vesk_spec::NodeId::invalid(),
         vesk_spec::Event(vesk_spec::Event::LifecycleChanged{vesk_spec::Lifecycle::WillTerminate}));
    emit(vesk_spec::NodeId::invalid(),
         vesk_spec::Event(vesk_spec::Event::LifecycleChanged{vesk_spec::Lifecycle::DidExit}));
  });
}

}  // namespace

void quit_on_signals() {
  stop_quitting_on_signals();
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal the process was started with ignored (as nohup starts it) stays ignored.
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    quit_signal_sources().push_back(g_unix_signal_add(number, on_quit_signal,
                                                      GINT_TO_POINTER(number)));
  }
}

void post_job(Job job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job(std::move(job)), free_job);
}

void post_job_delayed(std::uint32_t delay_ms, Job job) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_job, new Job(std::move(job)), free_job);
}

GtkPlatform::GtkPlatform() = default;
GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::post(Job job) {
  post_job(std::move(job));
}

void GtkPlatform::post_delayed(std::uint32_t delay_ms, Job job) {
  post_job_delayed(delay_ms, std::move(job));
}

std::vector<std::string> GtkPlatform::locale_hints() {
  return environment_locale_hints();
}

void GtkPlatform::run(std::unique_ptr<vesk_spec::Toolkit> toolkit,
                      const vesk_spec::WindowOptions& options, Start start) {
  auto* gtk_toolkit = dynamic_cast<GtkToolkit*>(toolkit.get());
  if (gtk_toolkit == nullptr) vesk::fatal("vesk-toolkit-gtk: run needs the GTK toolkit");
  const std::string name = options.app_name.value_or(options.title);
  g_set_application_name(name.c_str());

  // The application id when GLib takes it as one (unique on the session bus), else none.
  const std::string id = vesk_process::storage::app_id();
  GtkApplication* app = gtk_application_new(
      g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr, G_APPLICATION_HANDLES_OPEN);
  State& s = state();
  s.app = app;
  s.app_name = name;

  RunContext context;
  context.toolkit = gtk_toolkit;
  context.owned = std::move(toolkit);
  context.options = &options;
  context.start = std::move(start);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), &context);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &context);
  g_signal_connect(app, "open", G_CALLBACK(on_open), &context);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), &context);

  char* argv[] = {nullptr};
  g_application_run(G_APPLICATION(app), 0, argv);

  if (s.keep_running_held) {
    g_application_release(G_APPLICATION(app));
    s.keep_running_held = false;
  }
  // Nothing of this run is left for a later one in the same process: its windows (which hold the
  // application), the keep-running switch and every reference to the application.
  drop_windows();
  stop_following_desktop();
  s.keep_running = false;
  forget_app_actions(app);
  s.app = nullptr;
  g_object_unref(app);
}

}  // namespace vesk_toolkit_gtk
