// Opening URLs and the applications that handle them, through GIO's application registry:
// nothing is ever run through a shell. An application is named by the "file://" URL of its
// .desktop file.
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "backend.hpp"
#include "url_handlers_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/applications.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::applications::Application;
using vesk_spec::applications::ApplicationError;
using vesk_spec::applications::ApplicationHandlers;

namespace {

// The host of the probe URL of a scheme query, under the top-level domain reserved for invalid
// names.
constexpr const char* kProbeHost = "vesk-probe.invalid";

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A token character of HTTP header values.
bool token_char(char c) {
  return ascii_letter(c) || ascii_digit(c) || std::strchr("!#$%&'*+-.^_|~`", c) != nullptr;
}

ApplicationError error(ApplicationError::Kind kind, std::string message) {
  return ApplicationError{kind, std::move(message)};
}

// The scheme of an absolute URL, lower-cased; none when the text is not one.
std::optional<std::string> scheme_of(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  std::optional<std::string> answer;
  if (scheme != nullptr && *scheme != '\0') {
    gchar* lower = g_ascii_strdown(scheme, -1);
    answer = lower;
    g_free(lower);
  }
  g_uri_unref(uri);
  return answer;
}

std::optional<Application> application_of(GAppInfo* info) {
  if (info == nullptr || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  if (file == nullptr) return std::nullopt;
  gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
  if (uri == nullptr) return std::nullopt;
  Application application;
  application.url = uri;
  g_free(uri);
  const char* name = g_app_info_get_display_name(info);
  application.name = name != nullptr ? name : "";
  if (application.name.size() >= 4 &&
      application.name.compare(application.name.size() - 4, 4, ".app") == 0) {
    application.name.resize(application.name.size() - 4);
  }
  return application;
}

std::string lowered(const std::string& text) {
  gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string answer = lower != nullptr ? lower : text;
  g_free(lower);
  return answer;
}

ApplicationHandlers handlers_for(GAppInfo* fallback_default, const std::string& content_type) {
  ApplicationHandlers answer;
  GAppInfo* default_info = fallback_default != nullptr
                               ? fallback_default
                               : g_app_info_get_default_for_type(content_type.c_str(), FALSE);
  answer.default_handler = application_of(default_info);
  if (default_info != nullptr) g_object_unref(default_info);
  std::vector<Application> all;
  GList* infos = g_app_info_get_all_for_type(content_type.c_str());
  for (GList* entry = infos; entry != nullptr; entry = entry->next) {
    if (auto application = application_of(G_APP_INFO(entry->data))) {
      all.push_back(std::move(*application));
    }
  }
  g_list_free_full(infos, g_object_unref);
  answer.all = sort_applications(std::move(all), answer.default_handler);
  return answer;
}

std::expected<ApplicationHandlers, ApplicationError> handlers_for_url(const std::string& text) {
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected(error(ApplicationError::Kind::InvalidUrl, "invalid URL"));
  if (*scheme == "file") {
    gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path, nullptr, 0, &uncertain);
    g_free(path);
    const std::string content_type = type != nullptr ? type : "";
    g_free(type);
    if (content_type.empty()) return ApplicationHandlers{};
    return handlers_for(nullptr, content_type);
  }
  return handlers_for(g_app_info_get_default_for_uri_scheme(scheme->c_str()),
                      "x-scheme-handler/" + *scheme);
}

struct Opening {
  vesk_spec::ApplicationCompletion completion;
};

void on_launched(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
  vesk_process::ffi_guard::contain([&] {
    GError* failure = nullptr;
    const bool launched = g_app_info_launch_uris_finish(G_APP_INFO(source), result, &failure);
    std::string message = failure != nullptr ? failure->message : "";
    g_clear_error(&failure);
    if (!opening->completion) return;
    auto completion = std::move(opening->completion);
    if (launched) {
      completion({});
    } else {
      completion(std::unexpected(error(ApplicationError::Kind::OpenFailed, message)));
    }
  });
}

GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
}

}  // namespace

bool valid_scheme(std::string_view text) {
  if (text.empty() || !ascii_letter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool valid_mime_type(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = text.substr(0, slash);
  const std::string_view subtype = text.substr(slash + 1);
  const auto token = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), token_char);
  };
  return token(type) && token(subtype);
}

bool valid_extension(std::string_view text) {
  if (text.empty()) return false;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (c == '.' || c == '/' || c == '\\' || c == '\v' || g_unichar_isspace(c)) return false;
  }
  return true;
}

std::vector<Application> sort_applications(std::vector<Application> all,
                                           const std::optional<Application>& default_handler) {
  if (default_handler) all.push_back(*default_handler);
  std::stable_sort(all.begin(), all.end(),
                   [](const Application& a, const Application& b) { return a.url < b.url; });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Application& a, const Application& b) { return a.url == b.url; }),
            all.end());
  std::stable_sort(all.begin(), all.end(), [](const Application& a, const Application& b) {
    const std::string left = lowered(a.name);
    const std::string right = lowered(b.name);
    if (left != right) return left < right;
    return a.url < b.url;
  });
  return all;
}

// ---- Toolkit operations ----

void GtkToolkit::open_url(std::string_view url) {
  const std::string text(url);
  if (!scheme_of(text)) return;
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(text.c_str(), context, nullptr, nullptr, nullptr);
  if (context != nullptr) g_object_unref(context);
}

std::expected<ApplicationHandlers, ApplicationError> GtkToolkit::application_handlers(
    const vesk_spec::applications::ApplicationQuery& query) {
  using Query = vesk_spec::applications::ApplicationQuery;
  if (const auto* url = std::get_if<Query::Url>(&query)) return handlers_for_url(url->text);
  if (const auto* scheme = std::get_if<Query::Scheme>(&query)) {
    if (!valid_scheme(scheme->text)) return ApplicationHandlers{};
    return handlers_for_url(scheme->text + "://" + kProbeHost + "/");
  }
  std::string content_type;
  if (const auto* mime = std::get_if<Query::MimeType>(&query)) {
    if (!valid_mime_type(mime->text)) return ApplicationHandlers{};
    gchar* type = g_content_type_from_mime_type(mime->text.c_str());
    if (type == nullptr) return ApplicationHandlers{};
    content_type = type;
    g_free(type);
  } else if (const auto* extension = std::get_if<Query::Extension>(&query)) {
    if (!valid_extension(extension->text)) return ApplicationHandlers{};
    const std::string name = "file." + extension->text;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    const bool known = type != nullptr && !uncertain && !g_content_type_is_unknown(type);
    if (known) content_type = type;
    g_free(type);
    if (!known) return ApplicationHandlers{};
  }
  return handlers_for(nullptr, content_type);
}

void GtkToolkit::open_url_with_application(std::string_view url, std::string_view application,
                                           vesk_spec::ApplicationCompletion completion) {
  const auto fail = [&](ApplicationError::Kind kind, const char* message) {
    if (completion) completion(std::unexpected(error(kind, message)));
  };
  const std::string link(url);
  const std::string app(application);
  if (!scheme_of(link)) return fail(ApplicationError::Kind::InvalidUrl, "invalid URL");
  const auto app_scheme = scheme_of(app);
  if (!app_scheme || *app_scheme != "file") {
    return fail(ApplicationError::Kind::InvalidUrl, "the application is not a file URL");
  }
  gchar* path = g_filename_from_uri(app.c_str(), nullptr, nullptr);
  const bool exists = path != nullptr && g_file_test(path, G_FILE_TEST_EXISTS);
  GDesktopAppInfo* info = exists ? g_desktop_app_info_new_from_filename(path) : nullptr;
  g_free(path);
  if (!exists) return fail(ApplicationError::Kind::NotFound, "application not found");
  if (info == nullptr) return fail(ApplicationError::Kind::OpenFailed, "not an application");
  GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_uris_async(G_APP_INFO(info), uris, context, nullptr, on_launched,
                               new Opening{std::move(completion)});
  if (context != nullptr) g_object_unref(context);
  g_list_free(uris);
  g_object_unref(info);
}

}  // namespace vesk_toolkit_gtk
