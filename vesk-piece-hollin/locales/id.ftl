# The publisher's settings group (id).
title = Hollin
subtitle = Tentang, aplikasi lain, donasi
about_header = Tentang Hollin
about_mission = Hollin adalah yayasan nirlaba yang membuat alat yang tenang dan menjaga privasi untuk merencanakan dan menulis.
about_promise = Semua aplikasi gratis, tanpa iklan dan tanpa pelacakan; pekerjaan ini dibiayai oleh donasi.
website = Situs web Hollin
support_header = Dukung Hollin
donate = Donasi
donate_caption = Membuka hollin.org di peramban.
support_footer = Hollin adalah yayasan nirlaba terdaftar yang sepenuhnya didanai oleh donasi para pengguna aplikasinya.
news_header = Berita
apps_header = Aplikasi Hollin lainnya
apps_footer_ios = Setiap aplikasi terbuka di App Store.
apps_footer_android = Setiap aplikasi terbuka di Google Play.
apps_footer_other = Setiap aplikasi terbuka di apps.hollin.org.
all_apps = Semua aplikasi Hollin
