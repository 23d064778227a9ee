# Vesk core UI catalog: Japanese.
# Same keys as the English source text; variables keep their names.

## Dialog buttons

vesk_ok = OK
vesk_cancel = キャンセル
vesk_yes = はい
vesk_no = いいえ
vesk_done = 完了
vesk_save = 保存
vesk_open = 開く
vesk_open_folder = フォルダを選択
vesk_close = 閉じる
vesk_delete = 削除

## Standard menu commands

vesk_cut = カット
vesk_copy = コピー
vesk_paste = ペースト
vesk_select_all = すべてを選択
vesk_undo = 取り消す
vesk_redo = やり直す
vesk_about = 情報
vesk_quit = 終了
vesk_preferences = 環境設定
vesk_minimize = しまう
vesk_fullscreen = フルスクリーンにする

## Standard menu title and commands naming the application

vesk_edit = 編集
vesk_about_app = { $app }について
vesk_quit_app = { $app }を終了

## Window management

vesk_window = ウインドウ
vesk_new_window = 新規ウインドウ
vesk_zoom = 拡大/縮小
vesk_bring_all_front = すべてを手前に移動

## Settings pieces, menu titles and application menu

vesk_settings_language = 言語
vesk_settings_theme = 外観
vesk_theme_light = ライト
vesk_theme_dark = ダーク
vesk_theme_system = システム
vesk_toggle_sidebar = サイドバーの表示/非表示
vesk_file = ファイル
vesk_view = 表示
vesk_help = ヘルプ
vesk_menu = メニュー
vesk_services = サービス
vesk_hide = 隠す
vesk_hide_others = ほかを隠す
vesk_show_all = すべてを表示

## The framework's own colour picker panel (accessible names of its drawn controls)

vesk_color = カラー
vesk_color_hue = 色相
vesk_color_shade = 彩度と明度
vesk_color_opacity = 不透明度

## Settings and About surfaces

vesk_settings = 設定
vesk_check_for_updates = アップデートを確認…
vesk_settings_general = 一般
vesk_settings_updates = アップデート
vesk_about_version = バージョン { $version }
vesk_about_build = ビルド { $build }
vesk_about_website = Webサイト
vesk_about_source = ソースコード
vesk_about_privacy = プライバシーポリシー
vesk_about_licenses = ライセンス
vesk_about_acknowledgements = 謝辞
vesk_settings_done = 完了
