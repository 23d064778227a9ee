# Vesk core UI catalog: German.
# Same keys as the English source text; variables keep their names.

## Dialog buttons

vesk_ok = OK
vesk_cancel = Abbrechen
vesk_yes = Ja
vesk_no = Nein
vesk_done = Fertig
vesk_save = Sichern
vesk_open = Öffnen
vesk_open_folder = Ordner auswählen
vesk_close = Schließen
vesk_delete = Löschen

## Standard menu commands

vesk_cut = Ausschneiden
vesk_copy = Kopieren
vesk_paste = Einsetzen
vesk_select_all = Alles auswählen
vesk_undo = Widerrufen
vesk_redo = Wiederholen
vesk_about = Über
vesk_quit = Beenden
vesk_preferences = Einstellungen
vesk_minimize = Minimieren
vesk_fullscreen = Vollbildmodus aktivieren

## Standard menu title and commands naming the application

vesk_edit = Bearbeiten
vesk_about_app = Über { $app }
vesk_quit_app = { $app } beenden

## Window management

vesk_window = Fenster
vesk_new_window = Neues Fenster
vesk_zoom = Zoomen
vesk_bring_all_front = Alle nach vorne bringen

## Settings pieces, menu titles and application menu

vesk_settings_language = Sprache
vesk_settings_theme = Erscheinungsbild
vesk_theme_light = Hell
vesk_theme_dark = Dunkel
vesk_theme_system = System
vesk_toggle_sidebar = Seitenleiste ein- oder ausblenden
vesk_file = Ablage
vesk_view = Darstellung
vesk_help = Hilfe
vesk_menu = Menü
vesk_services = Dienste
vesk_hide = Ausblenden
vesk_hide_others = Andere ausblenden
vesk_show_all = Alle einblenden

## The framework's own colour picker panel (accessible names of its drawn controls)

vesk_color = Farben
vesk_color_hue = Farbton
vesk_color_shade = Sättigung und Helligkeit
vesk_color_opacity = Deckkraft

## Settings and About surfaces

vesk_settings = Einstellungen
vesk_check_for_updates = Nach Updates suchen…
vesk_settings_general = Allgemein
vesk_settings_updates = Updates
vesk_about_version = Version { $version }
vesk_about_build = Build { $build }
vesk_about_website = Website
vesk_about_source = Quellcode
vesk_about_privacy = Datenschutzrichtlinie
vesk_about_licenses = Lizenzen
vesk_about_acknowledgements = Danksagungen
vesk_settings_done = Fertig
