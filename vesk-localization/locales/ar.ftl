# Vesk core UI catalog: Arabic.
# Same keys as the English source text; variables keep their names.

## Dialog buttons

vesk_ok = موافق
vesk_cancel = إلغاء
vesk_yes = نعم
vesk_no = لا
vesk_done = تم
vesk_save = حفظ
vesk_open = فتح
vesk_open_folder = اختيار مجلد
vesk_close = إغلاق
vesk_delete = حذف

## Standard menu commands

vesk_cut = قص
vesk_copy = نسخ
vesk_paste = لصق
vesk_select_all = تحديد الكل
vesk_undo = تراجع
vesk_redo = إعادة
vesk_about = حول
vesk_quit = إنهاء
vesk_preferences = التفضيلات
vesk_minimize = تصغير
vesk_fullscreen = الدخول في وضع ملء الشاشة

## Standard menu title and commands naming the application

vesk_edit = تحرير
vesk_about_app = حول { $app }
vesk_quit_app = إنهاء { $app }

## Window management

vesk_window = نافذة
vesk_new_window = نافذة جديدة
vesk_zoom = تكبير/تصغير
vesk_bring_all_front = إحضار الكل إلى المقدمة

## Settings pieces, menu titles and application menu

vesk_settings_language = اللغة
vesk_settings_theme = المظهر
vesk_theme_light = فاتح
vesk_theme_dark = داكن
vesk_theme_system = النظام
vesk_toggle_sidebar = تبديل الشريط الجانبي
vesk_file = ملف
vesk_view = عرض
vesk_help = مساعدة
vesk_menu = القائمة
vesk_services = الخدمات
vesk_hide = إخفاء
vesk_hide_others = إخفاء الآخرين
vesk_show_all = إظهار الكل

## The framework's own colour picker panel (accessible names of its drawn controls)

vesk_color = الألوان
vesk_color_hue = تدرج اللون
vesk_color_shade = التشبع والسطوع
vesk_color_opacity = العتامة

## Settings and About surfaces

vesk_settings = الإعدادات
vesk_check_for_updates = التحقق من وجود تحديثات…
vesk_settings_general = عام
vesk_settings_updates = التحديثات
vesk_about_version = الإصدار { $version }
vesk_about_build = البنية { $build }
vesk_about_website = الموقع الإلكتروني
vesk_about_source = الشفرة المصدرية
vesk_about_privacy = سياسة الخصوصية
vesk_about_licenses = التراخيص
vesk_about_acknowledgements = شكر وتقدير
vesk_settings_done = تم
