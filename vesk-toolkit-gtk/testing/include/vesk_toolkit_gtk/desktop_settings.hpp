// A stand-in for the desktop's settings daemon on an X server, for tests of the desktop's text
// size: it owns the screen's XSETTINGS selection and publishes the font resolution ("Xft/DPI", in
// 1,024ths of a dot per inch) that GTK reads as gtk-xft-dpi, and changes it when the test asks, as
// a desktop does when its text size is changed. It keeps a connection of its own to the server.
#pragma once

#include <string>

namespace vesk_toolkit_gtk::testing {

class DesktopSettings {
 public:
  // Takes the settings of the X server `display` (empty: DISPLAY) with the resolution `dpi`
  // (96 is the usual 100 %); `serving` is false when it could not.
  explicit DesktopSettings(double dpi, const std::string& display = {});
  ~DesktopSettings();
  DesktopSettings(const DesktopSettings&) = delete;
  DesktopSettings& operator=(const DesktopSettings&) = delete;

  bool serving() const { return display_ != nullptr; }
  // Publishes another resolution, as the desktop does when its text size changes.
  void set_dpi(double dpi);

 private:
  void publish();

  void* display_ = nullptr;  // the connection (Display*)
  unsigned long window_ = 0;
  unsigned serial_ = 0;
  double dpi_ = 96;
};

}  // namespace vesk_toolkit_gtk::testing
