# The publisher's settings group (it).
title = Hollin
subtitle = Informazioni, altre app, donazioni
about_header = Informazioni su Hollin
about_mission = Hollin è una fondazione senza scopo di lucro che crea strumenti semplici e riservati per pianificare e scrivere.
about_promise = Ogni app è gratuita, senza pubblicità né tracciamento; il lavoro è pagato dalle donazioni.
website = Sito web di Hollin
support_header = Sostieni Hollin
donate = Dona
donate_caption = Apre hollin.org nel browser.
support_footer = Hollin è una fondazione senza scopo di lucro registrata, finanziata interamente dalle donazioni di chi usa le sue app.
news_header = Novità
apps_header = Altre app di Hollin
apps_footer_ios = Ogni app si apre nell’App Store.
apps_footer_android = Ogni app si apre in Google Play.
apps_footer_other = Ogni app si apre su apps.hollin.org.
all_apps = Tutte le app di Hollin
