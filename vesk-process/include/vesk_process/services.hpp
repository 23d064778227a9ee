// Registries collected at link time for applications: services started once per process, and
// handlers told about system notifications (registration for notifications and arrivals).
// An entry is a namespace-scope registration object in the application's own sources.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace vesk_process::services {

// Registration for notifications succeeded; the token is not shown in the debug form.
struct Registered {
  std::string token;
};

// Registration for notifications failed, with the system's error text.
struct RegistrationFailed {
  std::string error;
};

// A notification arrived; its content is not shown in the debug form. `opened` is set when the
// user opened the notification.
struct Received {
  std::string content;
  bool opened = false;
};

using NotificationEvent = std::variant<Registered, RegistrationFailed, Received>;

// Debug form: "Registered(..)", "RegistrationFailed(<error>)", "Received { opened: <flag>, .. }".
std::string to_string(const NotificationEvent& event);

// Adds a start function to the service registry, under a name that must be unique.
class ServiceRegistration {
 public:
  ServiceRegistration(std::string_view name, std::function<void()> start);
};

// Adds a handler to the notification registry, under a name that must be unique.
class NotificationHandlerRegistration {
 public:
  NotificationHandlerRegistration(std::string_view name,
                                  std::function<void(const NotificationEvent&)> handler);
};

// Runs every registered start function once per process, in registration order; later calls
// (from any thread, also from inside a start function) do nothing. A name registered twice is
// fatal ("vesk-process: service `{}` is registered twice").
void initialize();

// Calls every registered handler with the event, in registration order. A name registered
// twice is fatal ("vesk-process: notification handler `{}` is registered twice").
void notification(NotificationEvent event);

}  // namespace vesk_process::services

template <>
struct fmt::formatter<vesk_process::services::NotificationEvent>
    : fmt::formatter<std::string_view> {
  auto format(const vesk_process::services::NotificationEvent& event, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesk_process::services::to_string(event), ctx);
  }
};
