# The publisher's settings group (pt-BR).
title = Hollin
subtitle = Sobre, mais apps, doar
about_header = Sobre a Hollin
about_mission = A Hollin é uma fundação sem fins lucrativos que cria ferramentas tranquilas e privadas para planejar e escrever.
about_promise = Todos os apps são gratuitos, sem anúncios nem rastreamento; as doações pagam o trabalho.
website = Site da Hollin
support_header = Apoie a Hollin
donate = Doar
donate_caption = Abre hollin.org no navegador.
support_footer = A Hollin é uma fundação sem fins lucrativos registrada, mantida apenas por doações de quem usa seus apps.
news_header = Novidades
apps_header = Mais apps da Hollin
apps_footer_ios = Cada app abre na App Store.
apps_footer_android = Cada app abre no Google Play.
apps_footer_other = Cada app abre em apps.hollin.org.
all_apps = Todos os apps da Hollin
