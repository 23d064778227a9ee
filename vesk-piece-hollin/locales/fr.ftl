# The publisher's settings group (fr).
title = Hollin
subtitle = À propos, autres apps, dons
about_header = À propos de Hollin
about_mission = Hollin est une fondation à but non lucratif qui crée des outils sobres et respectueux de la vie privée pour planifier et écrire.
about_promise = Toutes les apps sont gratuites, sans publicité ni pistage ; les dons financent le travail.
website = Site web de Hollin
support_header = Soutenir Hollin
donate = Faire un don
donate_caption = Ouvre hollin.org dans le navigateur.
support_footer = Hollin est une fondation à but non lucratif reconnue, financée entièrement par les dons des personnes qui utilisent ses apps.
news_header = Actualités
apps_header = Autres apps de Hollin
apps_footer_ios = Chaque app s’ouvre dans l’App Store.
apps_footer_android = Chaque app s’ouvre dans Google Play.
apps_footer_other = Chaque app s’ouvre sur apps.hollin.org.
all_apps = Toutes les apps de Hollin
