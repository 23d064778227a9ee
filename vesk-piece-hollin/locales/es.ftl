# The publisher's settings group (es).
title = Hollin
subtitle = Acerca de, más apps, donar
about_header = Acerca de Hollin
about_mission = Hollin es una fundación sin ánimo de lucro que crea herramientas tranquilas y privadas para planificar y escribir.
about_promise = Todas las apps son gratuitas, sin anuncios ni rastreo; las donaciones pagan el trabajo.
website = Sitio web de Hollin
support_header = Apoya a Hollin
donate = Donar
donate_caption = Abre hollin.org en el navegador.
support_footer = Hollin es una fundación sin ánimo de lucro registrada, financiada por completo con donaciones de quienes usan sus apps.
news_header = Novedades
apps_header = Más apps de Hollin
apps_footer_ios = Cada app se abre en la App Store.
apps_footer_android = Cada app se abre en Google Play.
apps_footer_other = Cada app se abre en apps.hollin.org.
all_apps = Todas las apps de Hollin
