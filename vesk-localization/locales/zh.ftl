# Vesk core UI catalog: Simplified Chinese.
# Same keys as the English source text; variables keep their names.

## Dialog buttons

vesk_ok = 确定
vesk_cancel = 取消
vesk_yes = 是
vesk_no = 否
vesk_done = 完成
vesk_save = 存储
vesk_open = 打开
vesk_open_folder = 选择文件夹
vesk_close = 关闭
vesk_delete = 删除

## Standard menu commands

vesk_cut = 剪切
vesk_copy = 拷贝
vesk_paste = 粘贴
vesk_select_all = 全选
vesk_undo = 撤销
vesk_redo = 重做
vesk_about = 关于
vesk_quit = 退出
vesk_preferences = 偏好设置
vesk_minimize = 最小化
vesk_fullscreen = 进入全屏幕

## Standard menu title and commands naming the application

vesk_edit = 编辑
vesk_about_app = 关于{ $app }
vesk_quit_app = 退出{ $app }

## Window management

vesk_window = 窗口
vesk_new_window = 新建窗口
vesk_zoom = 缩放
vesk_bring_all_front = 前置全部窗口

## Settings pieces, menu titles and application menu

vesk_settings_language = 语言
vesk_settings_theme = 外观
vesk_theme_light = 浅色
vesk_theme_dark = 深色
vesk_theme_system = 系统
vesk_toggle_sidebar = 切换边栏
vesk_file = 文件
vesk_view = 显示
vesk_help = 帮助
vesk_menu = 菜单
vesk_services = 服务
vesk_hide = 隐藏
vesk_hide_others = 隐藏其他
vesk_show_all = 全部显示

## The framework's own colour picker panel (accessible names of its drawn controls)

vesk_color = 颜色
vesk_color_hue = 色相
vesk_color_shade = 饱和度和亮度
vesk_color_opacity = 不透明度

## Settings and About surfaces

vesk_settings = 设置
vesk_check_for_updates = 检查更新…
vesk_settings_general = 通用
vesk_settings_updates = 更新
vesk_about_version = 版本 { $version }
vesk_about_build = 构建 { $build }
vesk_about_website = 网站
vesk_about_source = 源代码
vesk_about_privacy = 隐私政策
vesk_about_licenses = 许可证
vesk_about_acknowledgements = 致谢
vesk_settings_done = 完成
