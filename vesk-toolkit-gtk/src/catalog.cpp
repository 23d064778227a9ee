// The back end's catalog, formatted when a menu is built.
#include "catalog.hpp"

#include <vesk_localization_ui/localized_text.hpp>

namespace vesk_toolkit_gtk::res {

namespace {

constexpr vesk_localization::CatalogEntry kEntries[] = {
    {"ar",
     "about_app = حول { $app }\nsettings = الإعدادات…\nquit_app = إنهاء { $app }\n"
     "copy_link = نسخ الرابط\nmain_menu = القائمة الرئيسية\n"},
    {"de",
     "about_app = Über { $app }\nsettings = Einstellungen…\nquit_app = { $app } beenden\n"
     "copy_link = Link kopieren\nmain_menu = Hauptmenü\n"},
    {"en",
     "about_app = About { $app }\nsettings = Settings…\nquit_app = Quit { $app }\n"
     "copy_link = Copy Link\nmain_menu = Main Menu\n"},
    {"es",
     "about_app = Acerca de { $app }\nsettings = Ajustes…\nquit_app = Salir de { $app }\n"
     "copy_link = Copiar enlace\nmain_menu = Menú principal\n"},
    {"fr",
     "about_app = À propos de { $app }\nsettings = Réglages…\nquit_app = Quitter { $app }\n"
     "copy_link = Copier le lien\nmain_menu = Menu principal\n"},
    {"ja",
     "about_app = { $app }について\nsettings = 設定…\nquit_app = { $app }を終了\n"
     "copy_link = リンクをコピー\nmain_menu = メインメニュー\n"},
    {"zh",
     "about_app = 关于{ $app }\nsettings = 设置…\nquit_app = 退出{ $app }\n"
     "copy_link = 拷贝链接\nmain_menu = 主菜单\n"},
};

std::string named(std::string_view key, std::string_view app) {
  return vesk_localization_ui::tr_in(kScope, key).arg("app", std::string(app)).format();
}

}  // namespace

const vesk_localization::CatalogScope kScope{"vesk_toolkit_gtk", "en", kEntries};

std::string about_app(std::string_view app) {
  return named("about_app", app);
}
std::string settings() {
  return vesk_localization_ui::tr_in(kScope, "settings").format();
}
std::string quit_app(std::string_view app) {
  return named("quit_app", app);
}
std::string copy_link() {
  return vesk_localization_ui::tr_in(kScope, "copy_link").format();
}
std::string main_menu() {
  return vesk_localization_ui::tr_in(kScope, "main_menu").format();
}

}  // namespace vesk_toolkit_gtk::res
