// The back end's catalog, formatted when a menu is built.
#include "catalog.hpp"

#include <vesk_localization_ui/localized_text.hpp>

namespace vesk_toolkit_gtk::res {

namespace {

// Turns a message key into menu text through one table of seven languages, each holding the same
// eight keys in Fluent syntax. The functions below look their key up through kScope, and the two
// messages with a `{ $app }` slot go through named() to fill it. Each language's messages are one
// string joined from adjacent literals, so every message needs its closing \n, or the next key
// would run into its text.
constexpr vesk_localization::CatalogEntry kEntries[] = {
    {"ar",
     "about_app = حول { $app }\nsettings = الإعدادات…\nquit_app = إنهاء { $app }\n"
     "copy_link = نسخ الرابط\nmain_menu = القائمة الرئيسية\n"
     "ignore_spelling = تجاهل التهجئة\n"
     "learn_spelling = تعلّم التهجئة\n"
     "no_guesses = لا توجد اقتراحات\n"},
    {"de",
     "about_app = Über { $app }\nsettings = Einstellungen…\nquit_app = { $app } beenden\n"
     "copy_link = Link kopieren\nmain_menu = Hauptmenü\n"
     "ignore_spelling = Rechtschreibung ignorieren\n"
     "learn_spelling = Rechtschreibung lernen\n"
     "no_guesses = Keine Vorschläge\n"},
    {"en",
     "about_app = About { $app }\nsettings = Settings…\nquit_app = Quit { $app }\n"
     "copy_link = Copy Link\nmain_menu = Main Menu\n"
     "ignore_spelling = Ignore Spelling\n"
     "learn_spelling = Learn Spelling\n"
     "no_guesses = No Guesses Found\n"},
    {"es",
     "about_app = Acerca de { $app }\nsettings = Ajustes…\nquit_app = Salir de { $app }\n"
     "copy_link = Copiar enlace\nmain_menu = Menú principal\n"
     "ignore_spelling = Ignorar ortografía\n"
     "learn_spelling = Aprender ortografía\n"
     "no_guesses = No hay sugerencias\n"},
    {"fr",
     "about_app = À propos de { $app }\nsettings = Réglages…\nquit_app = Quitter { $app }\n"
     "copy_link = Copier le lien\nmain_menu = Menu principal\n"
     "ignore_spelling = Ignorer l’orthographe\n"
     "learn_spelling = Mémoriser l’orthographe\n"
     "no_guesses = Aucune suggestion\n"},
    {"ja",
     "about_app = { $app }について\nsettings = 設定…\nquit_app = { $app }を終了\n"
     "copy_link = リンクをコピー\nmain_menu = メインメニュー\n"
     "ignore_spelling = スペルを無視\n"
     "learn_spelling = スペルを学習\n"
     "no_guesses = 候補が見つかりません\n"},
    {"zh",
     "about_app = 关于{ $app }\nsettings = 设置…\nquit_app = 退出{ $app }\n"
     "copy_link = 拷贝链接\nmain_menu = 主菜单\n"
     "ignore_spelling = 忽略拼写\n"
     "learn_spelling = 学习拼写\n"
     "no_guesses = 找不到建议\n"},
};

// The argument name "app" must match `$app` in the table. Each pattern decides where the name
// goes: for quit_app and "Notes", English puts it after the verb, German before "beenden".
std::string named(std::string_view key, std::string_view app) {
  return vesk_localization_ui::tr_in(kScope, key).arg("app", std::string(app)).format();
}

}  // namespace

// The extern declaration in the header gives this const external linkage and lets named() use it
// above its definition.
const vesk_localization::CatalogScope kScope{"vesk_toolkit_gtk", "en", kEntries};

std::string about_app(std::string_view app) {
  return named("about_app", app);
}
// The text is formatted anew on each call and nothing is cached here, so a label built earlier
// keeps its old wording.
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
// The key is a plain string the compiler cannot check, so renaming it means changing it here and
// in all seven languages together.
std::string ignore_spelling() {
  return vesk_localization_ui::tr_in(kScope, "ignore_spelling").format();
}
std::string learn_spelling() {
  return vesk_localization_ui::tr_in(kScope, "learn_spelling").format();
}
std::string no_guesses() {
  return vesk_localization_ui::tr_in(kScope, "no_guesses").format();
}

}  // namespace vesk_toolkit_gtk::res
