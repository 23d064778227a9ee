# The publisher's settings group (ja).
title = Hollin
subtitle = 概要、ほかのアプリ、寄付
about_header = Hollinについて
about_mission = Hollinは、計画と執筆のための静かでプライベートな道具をつくる非営利の財団です。
about_promise = アプリはすべて無料で、広告も追跡もありません。開発は寄付で支えられています。
website = Hollinのウェブサイト
support_header = Hollinを支援
donate = 寄付する
donate_caption = ブラウザでhollin.orgを開きます。
support_footer = Hollinは登録された非営利の財団で、アプリを使う人々からの寄付だけで運営されています。
news_header = ニュース
apps_header = ほかのHollinアプリ
apps_footer_ios = 各アプリはApp Storeで開きます。
apps_footer_android = 各アプリはGoogle Playで開きます。
apps_footer_other = 各アプリはapps.hollin.orgで開きます。
all_apps = すべてのHollinアプリ
