# The publisher's settings group (hi).
title = Hollin
subtitle = परिचय, और ऐप्स, दान
about_header = Hollin के बारे में
about_mission = Hollin एक गैर-लाभकारी संस्था है जो योजना बनाने और लिखने के लिए शांत, निजी औज़ार बनाती है।
about_promise = हर ऐप मुफ़्त है, न विज्ञापन है न ट्रैकिंग; काम का ख़र्च दान से चलता है।
website = Hollin की वेबसाइट
support_header = Hollin का साथ दें
donate = दान करें
donate_caption = ब्राउज़र में hollin.org खोलता है।
support_footer = Hollin एक पंजीकृत गैर-लाभकारी संस्था है, जो पूरी तरह अपने ऐप्स के उपयोगकर्ताओं के दान से चलती है।
news_header = समाचार
apps_header = Hollin के और ऐप्स
apps_footer_ios = हर ऐप App Store में खुलता है।
apps_footer_android = हर ऐप Google Play में खुलता है।
apps_footer_other = हर ऐप apps.hollin.org पर खुलता है।
all_apps = Hollin के सभी ऐप्स
