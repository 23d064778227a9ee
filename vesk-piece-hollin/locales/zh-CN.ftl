# The publisher's settings group (zh-CN).
title = Hollin
subtitle = 关于、更多应用、捐助
about_header = 关于 Hollin
about_mission = Hollin 是一家非营利基金会，为计划与写作打造安静、私密的工具。
about_promise = 所有应用均免费，没有广告，也不追踪任何人；开发费用来自捐助。
website = Hollin 网站
support_header = 支持 Hollin
donate = 捐助
donate_caption = 在浏览器中打开 hollin.org。
support_footer = Hollin 是注册的非营利基金会，完全依靠应用用户的捐助运营。
news_header = 新闻
apps_header = 更多 Hollin 应用
apps_footer_ios = 每个应用都会在 App Store 中打开。
apps_footer_android = 每个应用都会在 Google Play 中打开。
apps_footer_other = 每个应用都会在 apps.hollin.org 上打开。
all_apps = 所有 Hollin 应用
