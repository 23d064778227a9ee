# The publisher's settings group (ko).
title = Hollin
subtitle = 소개, 다른 앱, 후원
about_header = Hollin 소개
about_mission = Hollin은 계획과 글쓰기를 위한 차분하고 사적인 도구를 만드는 비영리 재단입니다.
about_promise = 모든 앱은 무료이며 광고와 추적이 없습니다. 개발은 후원금으로 이루어집니다.
website = Hollin 웹사이트
support_header = Hollin 후원하기
donate = 후원하기
donate_caption = 브라우저에서 hollin.org를 엽니다.
support_footer = Hollin은 등록된 비영리 재단이며, 앱 사용자들의 후원금만으로 운영됩니다.
news_header = 소식
apps_header = Hollin의 다른 앱
apps_footer_ios = 각 앱은 App Store에서 열립니다.
apps_footer_android = 각 앱은 Google Play에서 열립니다.
apps_footer_other = 각 앱은 apps.hollin.org에서 열립니다.
all_apps = 모든 Hollin 앱
