# The publisher's settings group (ru).
title = Hollin
subtitle = О нас, другие приложения, пожертвования
about_header = О Hollin
about_mission = Hollin — некоммерческий фонд, который создаёт спокойные и приватные инструменты для планирования и письма.
about_promise = Все приложения бесплатны, без рекламы и слежки; работу оплачивают пожертвования.
website = Сайт Hollin
support_header = Поддержать Hollin
donate = Пожертвовать
donate_caption = Открывает hollin.org в браузере.
support_footer = Hollin — зарегистрированный некоммерческий фонд, который живёт только на пожертвования тех, кто пользуется его приложениями.
news_header = Новости
apps_header = Другие приложения Hollin
apps_footer_ios = Каждое приложение открывается в App Store.
apps_footer_android = Каждое приложение открывается в Google Play.
apps_footer_other = Каждое приложение открывается на apps.hollin.org.
all_apps = Все приложения Hollin
