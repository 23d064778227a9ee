# Vesk core UI catalog: French.
# Same keys as the English source text; variables keep their names.

## Dialog buttons

vesk_ok = OK
vesk_cancel = Annuler
vesk_yes = Oui
vesk_no = Non
vesk_done = Terminé
vesk_save = Enregistrer
vesk_open = Ouvrir
vesk_open_folder = Choisir un dossier
vesk_close = Fermer
vesk_delete = Supprimer

## Standard menu commands

vesk_cut = Couper
vesk_copy = Copier
vesk_paste = Coller
vesk_select_all = Tout sélectionner
vesk_undo = Annuler
vesk_redo = Rétablir
vesk_about = À propos
vesk_quit = Quitter
vesk_preferences = Préférences
vesk_minimize = Réduire
vesk_fullscreen = Passer en plein écran

## Standard menu title and commands naming the application

vesk_edit = Édition
vesk_about_app = À propos de { $app }
vesk_quit_app = Quitter { $app }

## Window management

vesk_window = Fenêtre
vesk_new_window = Nouvelle fenêtre
vesk_zoom = Agrandir
vesk_bring_all_front = Tout ramener au premier plan

## Settings pieces, menu titles and application menu

vesk_settings_language = Langue
vesk_settings_theme = Apparence
vesk_theme_light = Clair
vesk_theme_dark = Sombre
vesk_theme_system = Système
vesk_toggle_sidebar = Afficher ou masquer la barre latérale
vesk_file = Fichier
vesk_view = Présentation
vesk_help = Aide
vesk_menu = Menu
vesk_services = Services
vesk_hide = Masquer
vesk_hide_others = Masquer les autres
vesk_show_all = Tout afficher

## The framework's own colour picker panel (accessible names of its drawn controls)

vesk_color = Couleurs
vesk_color_hue = Teinte
vesk_color_shade = Saturation et luminosité
vesk_color_opacity = Opacité

## Settings and About surfaces

vesk_settings = Réglages
vesk_check_for_updates = Rechercher des mises à jour…
vesk_settings_general = Général
vesk_settings_updates = Mises à jour
vesk_about_version = Version { $version }
vesk_about_build = Build { $build }
vesk_about_website = Site web
vesk_about_source = Code source
vesk_about_privacy = Politique de confidentialité
vesk_about_licenses = Licences
vesk_about_acknowledgements = Remerciements
vesk_settings_done = Terminé
