// Typed accessors of the planner's catalog messages: one function per message the screens
// name in code, each giving the message (with its arguments) as a localised text. Messages
// without an accessor are asked for by key with vesk_localization_ui::tr.
#pragma once

#include <vesk_localization/farg.hpp>
#include <vesk_localization_ui/localized_text.hpp>

#include <utility>

namespace veskapp::res::str {
// The generated accessors below name these unqualified.
using vesk_localization_ui::LocalizedText;
using vesk_localization_ui::tr;
}  // namespace veskapp::res::str

#include <veskapp/res/generated_str.hpp>

namespace veskapp::res::str {

// "{ $server } — { $reason }": the synchronisation status after a failure, with the formatted
// text of the failure class and the server's URL.
template <vesk_localization::IntoFArgValue Reason, vesk_localization::IntoFArgValue Server>
LocalizedText server_problem(Reason&& reason, Server&& server) {
  return tr("server_problem")
      .arg("reason", std::forward<Reason>(reason))
      .arg("server", std::forward<Server>(server));
}

}  // namespace veskapp::res::str
