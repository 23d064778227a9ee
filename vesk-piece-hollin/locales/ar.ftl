# The publisher's settings group (ar).
title = Hollin
subtitle = نبذة، تطبيقات أخرى، تبرّع
about_header = عن Hollin
about_mission = Hollin مؤسسة غير ربحية تصنع أدوات هادئة تحترم الخصوصية للتخطيط والكتابة.
about_promise = جميع التطبيقات مجانية، بلا إعلانات ولا تتبّع؛ والتبرعات هي التي تموّل العمل.
website = موقع Hollin
support_header = ادعم Hollin
donate = تبرّع
donate_caption = يفتح hollin.org في المتصفح.
support_footer = Hollin مؤسسة غير ربحية مسجّلة، تموّلها بالكامل تبرعات مستخدمي تطبيقاتها.
news_header = الأخبار
apps_header = المزيد من تطبيقات Hollin
apps_footer_ios = يُفتح كل تطبيق في App Store.
apps_footer_android = يُفتح كل تطبيق في Google Play.
apps_footer_other = يُفتح كل تطبيق على apps.hollin.org.
all_apps = جميع تطبيقات Hollin
