// The servers page: the connect form, the configured servers, "sync_now" and the status.
#include <veskapp/accounts/element_ids.hpp>
#include <veskapp/accounts/page.hpp>
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/each.hpp>
#include <vesk_pieces/structure/items.hpp>

#include <vesk_reactive/scope.hpp>

#include <utility>
#include <vector>

namespace veskapp::accounts {

namespace {

namespace str = res::str;
using vesk_core::build::BuildCx;
using vesk_core::build::PieceFn;
using vesk_core::build::RNode;
using vesk_pieces::decorators::decorate;
using vesk_reactive::Signal;
namespace containers = vesk_pieces::containers;
namespace forms = vesk_pieces::forms;
namespace leaves = vesk_pieces::leaves;
namespace structure = vesk_pieces::structure;

AnyPiece server_row(const scene::Scene& scene,
                    structure::ItemSlot<database::Server, std::string> slot) {
  const Signal<database::Server> item = slot.item;
  std::vector<AnyPiece> parts;
  parts.push_back(AnyPiece::from(leaves::label([item] { return item.get().url; })));
  parts.push_back(AnyPiece::from(leaves::label([item] { return item.get().username; })));
  parts.push_back(AnyPiece::from(
      leaves::button(str::disconnect())
          .enabled([scene] { return !scene.syncing.get(); })
          .action([scene, item] {
            const database::Server server = item.get_untracked();
            disconnect(scene, server.url, server.username);
          })));
  return AnyPiece::from(containers::column(std::move(parts)).spacing(4.0).alignment(0));
}

AnyPiece connect_section(const scene::Scene& scene, Signal<std::string> url,
                         Signal<std::string> username, Signal<std::string> password) {
  std::vector<AnyPiece> rows;
  rows.push_back(AnyPiece::from(leaves::label(str::server_intro())));
  rows.push_back(AnyPiece::from(
      forms::labeled(str::server_url(), decorate(leaves::text_field(url)).id(ids::SERVER_URL))));
  rows.push_back(AnyPiece::from(forms::labeled(
      str::username(), decorate(leaves::text_field(username)).id(ids::SERVER_USER))));
  rows.push_back(AnyPiece::from(forms::labeled(
      str::password(), decorate(leaves::text_field(password)
                                    .secure(true)
                                    .content_type(vesk_spec::ContentType::Password))
                           .id(ids::SERVER_PASSWORD))));
  rows.push_back(AnyPiece::from(
      decorate(leaves::button(str::connect())
                   .enabled([scene] { return !scene.syncing.get(); })
                   .action([scene, url, username, password] {
                     connect(scene, url.get_untracked(), username.get_untracked(), password);
                   }))
          .id(ids::CONNECT)));
  return AnyPiece::from(forms::section(std::move(rows)).title(str::connect_server()));
}

AnyPiece servers_section(const scene::Scene& scene) {
  std::vector<AnyPiece> rows;
  rows.push_back(AnyPiece::from(structure::each(
      structure::items([scene] { return scene.servers.get(); },
                       [](const database::Server& server) { return server.url; }),
      [scene](structure::ItemSlot<database::Server, std::string> slot) {
        return server_row(scene, std::move(slot));
      })));
  rows.push_back(AnyPiece::from(
      decorate(leaves::button(str::sync_now())
                   .enabled([scene] {
                     return !scene.syncing.get() &&
                            !scene.servers.with([](const auto& servers) { return servers.empty(); });
                   })
                   .action([scene] { sync(scene); }))
          .id(ids::SYNC_NOW)));
  rows.push_back(AnyPiece::from(
      decorate(leaves::label([scene] { return scene.sync_status.get(); })).id(ids::SYNC_STATUS)));
  return AnyPiece::from(forms::section(std::move(rows)).title(str::servers()));
}

}  // namespace

AnyPiece page(const scene::Scene& scene) {
  return AnyPiece::from(PieceFn{[scene](BuildCx& cx) -> RNode {
    // The form's texts belong to the page: they start empty each time it is shown.
    const Signal<std::string> url(std::string{});
    const Signal<std::string> username(std::string{});
    const Signal<std::string> password(std::string{});
    // What was typed is wiped when the page closes, before its signals go (a child scope goes
    // first).
    vesk_reactive::Scope::child().on_cleanup([password] { forget_password(password, false); });
    std::vector<AnyPiece> sections;
    sections.push_back(connect_section(scene, url, username, password));
    sections.push_back(servers_section(scene));
    return decorate(forms::form(std::move(sections))).padding(16.0).build(cx);
  }});
}

}  // namespace veskapp::accounts
