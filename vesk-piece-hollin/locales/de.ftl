# The publisher's settings group (de).
title = Hollin
subtitle = Über uns, weitere Apps, spenden
about_header = Über Hollin
about_mission = Hollin ist eine gemeinnützige Stiftung, die ruhige, private Werkzeuge zum Planen und Schreiben entwickelt.
about_promise = Jede App ist kostenlos, ohne Werbung und ohne Tracking; die Arbeit wird durch Spenden bezahlt.
website = Website von Hollin
support_header = Hollin unterstützen
donate = Spenden
donate_caption = Öffnet hollin.org im Browser.
support_footer = Hollin ist eine eingetragene gemeinnützige Stiftung und wird ganz von Spenden der Menschen getragen, die ihre Apps nutzen.
news_header = Neuigkeiten
apps_header = Weitere Apps von Hollin
apps_footer_ios = Jede App öffnet sich im App Store.
apps_footer_android = Jede App öffnet sich in Google Play.
apps_footer_other = Jede App öffnet sich auf apps.hollin.org.
all_apps = Alle Apps von Hollin
