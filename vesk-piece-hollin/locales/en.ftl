# The publisher's settings group (en).
title = Hollin
subtitle = About, more apps, donate
about_header = About the Hollin
about_mission = The Hollin is a non-profit foundation that makes calm, private tools for planning and writing.
about_promise = Every app is free, with no ads and no tracking; donations pay for the work.
website = Hollin website
support_header = Support the Hollin
donate = Donate
donate_caption = Opens hollin.org in your browser.
support_footer = The Hollin is a registered non-profit foundation, funded entirely by donations from the people who use its apps.
news_header = News
apps_header = More Hollin apps
apps_footer_ios = Each app opens in the App Store.
apps_footer_android = Each app opens in Google Play.
apps_footer_other = Each app opens on apps.hollin.org.
all_apps = All Hollin apps
