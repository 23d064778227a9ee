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
#include <vesk_pieces/structure/when.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/ink.hpp>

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

// The form's notice under its button while it has one: a refusal in the toolkit's error colour,
// the check under way in the label colour.
AnyPiece connect_notice(const ConnectForm& form) {
  const Signal<ConnectNotice> notice = form.notice;
  return AnyPiece::from(structure::when(
      [notice] { return !notice.with([](const ConnectNotice& n) { return n.text.empty(); }); },
      [notice] {
        return decorate(leaves::label([notice] {
                          return notice.with([](const ConnectNotice& n) { return n.text; });
                        }).color([notice] {
                 const bool error = notice.with([](const ConnectNotice& n) { return n.error; });
                 return vesk_spec::ink::Ink(
                     vesk_spec::ink::System{error ? vesk_spec::ink::SystemColor::Red
                                                  : vesk_spec::ink::SystemColor::Label});
               }))
            .id(ids::CONNECT_STATUS);
      }));
}

AnyPiece connect_section(const scene::Scene& scene, const ConnectForm& form,
                         Signal<std::string> password) {
  const Signal<std::string> url = form.url;
  const Signal<std::string> username = form.username;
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
                   .action([scene, form, password] { connect(scene, form, password); }))
          .id(ids::CONNECT)));
  rows.push_back(connect_notice(form));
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

AnyPiece page(const scene::Scene& scene, const ConnectForm& form) {
  return AnyPiece::from(PieceFn{[scene, form](BuildCx& cx) -> RNode {
    // The password belongs to the page: it starts empty each time the page is shown.
    const Signal<std::string> password(std::string{});
    // What was typed is wiped when the page closes, before its signals go (a child scope goes
    // first); a refusal shown goes with it, as it was about that try. A check still under way
    // keeps its word, and what it ends with shows when the page opens again.
    vesk_reactive::Scope::child().on_cleanup([password, notice = form.notice] {
      forget_password(password, false);
      notice.write_check([](ConnectNotice& now) {
        if (!now.error) return false;
        now = ConnectNotice{};
        return false;
      });
    });
    std::vector<AnyPiece> sections;
    sections.push_back(connect_section(scene, form, password));
    sections.push_back(servers_section(scene));
    return decorate(forms::form(std::move(sections))).padding(16.0).build(cx);
  }});
}

}  // namespace veskapp::accounts
