// The desktop's clipboard (the display's GdkClipboard) as the framework's general pasteboard:
// what the framework copies other programs paste, and what they copy the framework reads.
#pragma once

namespace vesk_toolkit_gtk {

// Makes the general pasteboard the default display's clipboard; nothing without a display.
// Called once GTK has opened its display (at start-up).
void install_desktop_clipboard();

}  // namespace vesk_toolkit_gtk
