// The publisher's group: its fixed About and Support sections, its live News and Apps sections
// from the current publisher catalog in the current locale, and the mark.
#include <vesk_piece_hollin/element_ids.hpp>
#include <vesk_piece_hollin/feed.hpp>
#include <vesk_piece_hollin/fetch.hpp>
#include <vesk_piece_hollin/hollin.hpp>
#include <vesk_piece_hollin/lib_testing.hpp>
#include <vesk_piece_hollin/res.hpp>

#include <vesk_piece_settings/rows.hpp>

#include <vesk_core/tree/links.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_spec/resource.hpp>

#include <optional>
#include <string>
#include <utility>

namespace vesk_piece_hollin {

namespace {

using vesk_piece_settings::Group;
using vesk_piece_settings::Row;
using vesk_piece_settings::RowKind;
using vesk_piece_settings::Section;
using MarkBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Read once per thread: set once the resource was asked for.
thread_local std::optional<MarkBytes> MARK;

// The pointer is moved in, so the image shares the buffer held by the mark cache or the catalog
// and the picture's bytes are not copied here.
vesk_spec::ImageSource image_of(MarkBytes bytes) {
  return vesk_spec::ImageSource(vesk_spec::ImageSource::Bytes{std::move(bytes)});
}

// Where an app row sends the user: the page, else a store listing.
std::optional<std::string> destination_of(const feed::App& app) {
  // The order decides: an app without a page but with both listings goes to its iOS listing,
  // whatever the platform. An app with none of the three gives nullopt, and apps_section then
  // leaves it out.
  if (app.page) return app.page;
  if (app.ios) return app.ios->store;
  if (app.android) return app.android->store;
  return std::nullopt;
}

std::optional<Section> news_section(const feed::Catalog& catalog, const std::string& locale,
                                    const std::string& today) {
  const std::vector<feed::Announcement> news = catalog.news(today);
  // With no announcement for today there is no section at all, so no header stands over an empty
  // list.
  if (news.empty()) return std::nullopt;
  Section section = Section().title(res::str::news_header());
  for (const feed::Announcement& item : news) {
    // An announcement names no language of its own, so the fallback is fixed to English; an app
    // row falls back to the app's own locale instead.
    std::optional<std::string> title = feed::pick(item.title, locale, "en");
    if (!title) continue;
    // Without an address the row is plain information with an empty value, so it leads nowhere
    // when tapped.
    Row row = item.url ? vesk_piece_settings::rows::link(std::move(*title), *item.url)
                       : vesk_piece_settings::rows::info(std::move(*title), std::string());
    row = std::move(row).id(vesk_core::element_id::ElementId::with_key(ids::NEWS, item.id));
    if (std::optional<std::string> body = feed::pick(item.body, locale, "en")) {
      row = std::move(row).caption(std::move(*body));
    }
    section = std::move(section).row(std::move(row));
  }
  return section;
}

Section apps_section(const feed::Catalog& catalog, const std::string& locale) {
  Section section =
      Section().title(res::str::apps_header()).footer(res::str::apps_footer_other());
  // Other does not narrow the list to one store, and the application id is passed so that the
  // running app is not offered to its own user.
  for (const feed::App& app : catalog.listed(feed::StoreKind::Other, vesk_process::storage::app_id())) {
    std::optional<std::string> name = feed::pick(app.name, locale, app.locale);
    if (!name) continue;
    std::optional<std::string> target = destination_of(app);
    if (!target) continue;
    Row row = vesk_piece_settings::rows::link(std::move(*name), std::move(*target))
                  .id(vesk_core::element_id::ElementId::with_key(ids::APP, app.token));
    // The catalog's icon comes first, then the publisher's mark. Both can be null, and the row
    // then has no image.
    if (MarkBytes icon = catalog.icon(app.token)) {
      row = std::move(row).image(image_of(std::move(icon)));
    } else if (MarkBytes fallback = mark()) {
      row = std::move(row).image(image_of(std::move(fallback)));
    }
    if (std::optional<std::string> summary = feed::pick(app.summary, locale, app.locale)) {
      row = std::move(row).caption(std::move(*summary));
    }
    section = std::move(section).row(std::move(row));
  }
  // This link is appended last and unconditionally, so the section has a row even when the catalog
  // lists no app.
  return std::move(section).row(
      vesk_piece_settings::rows::link(res::str::all_apps(), std::string(kAppsSite))
          .id(ids::ALL_APPS));
}

}  // namespace

// Fills the provider record's availability callback, so the group is offered unconditionally.
bool always() {
  return true;
}

MarkBytes mark() {
  // Two kinds of empty are kept apart: an unset MARK means the resource was not asked for yet,
  // while a MARK holding a null pointer means it was asked for and gave no image. A failed read is
  // therefore remembered and not tried again on this thread.
  if (!MARK) {
    auto opened =
        vesk_spec::resource::resource(vesk_spec::resource::AssetName("vesk-piece-hollin/mark.png"));
    // An empty file is no image either.
    MARK = opened && opened->size() > 0
               ? std::make_shared<const std::vector<std::uint8_t>>(opened->to_vec())
               : nullptr;
  }
  return *MARK;
}

void donate() {
  vesk_core::tree::open_url(kDonatePage);
}

std::vector<Section> live_sections() {
  // The snapshot is taken before the refresh, and the shared pointer keeps it alive while both
  // sections are built, even if the current catalog is replaced meanwhile.
  const std::shared_ptr<const feed::Catalog> catalog = feed::current();
  feed::refresh();
  const std::string locale = vesk_localization::locale().get();
  const std::string today = feed::today();
  std::vector<Section> sections;
  if (std::optional<Section> news = news_section(*catalog, locale, today)) {
    sections.push_back(std::move(*news));
  }
  sections.push_back(apps_section(*catalog, locale));
  return sections;
}

Group group() {
  Group made = Group("hollin", res::str::title())
                   .subtitle(res::str::subtitle())
                   .icon(vesk_spec::Symbol::Star)
                   .featured();
  // Tested because mark() may give null; the group then keeps just its star symbol.
  if (MarkBytes bytes = mark()) made = std::move(made).image(image_of(std::move(bytes)));
  return std::move(made)
      .section(Section()
                   .title(res::str::about_header())
                   .row(Row::make(res::str::about_mission(), RowKind::Note{}).id(ids::MISSION))
                   .row(Row::make(res::str::about_promise(), RowKind::Note{}).id(ids::PROMISE))
                   .row(vesk_piece_settings::rows::link(res::str::website(),
                                                        std::string(kOrganisationSite))
                            .id(ids::WEBSITE)))
      .section(Section()
                   .title(res::str::support_header())
                   .footer(res::str::support_footer())
                   .row(vesk_piece_settings::rows::link(res::str::donate(),
                                                        std::string(kDonatePage))
                            .caption(res::str::donate_caption())
                            .id(ids::DONATE)))
      .live_sections(&live_sections);
}

namespace testing {

// No bytes are stored as a null pointer, not as an unset MARK, so mark() reports no image without
// going back to the resource.
void set_mark(std::optional<std::vector<std::uint8_t>> bytes) {
  MARK = bytes ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)) : nullptr;
}

void reread_mark() {
  // Back to the unset state, so the next mark() asks for the resource again.
  MARK.reset();
}

}  // namespace testing

}  // namespace vesk_piece_hollin
