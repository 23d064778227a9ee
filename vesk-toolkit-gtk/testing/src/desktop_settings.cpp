/*
 * Serves as the XSETTINGS manager of one X screen over a private connection. The constructor takes
 * the selection with a window of its own and stores the connection only once that succeeded, so a
 * non-null display_ means the settings are being served. The same window carries the property,
 * which publish() rewrites whole, first from the constructor and then on each set_dpi. Destroying
 * the window in the destructor gives up the selection and the property together.
 */
#include "vesk_toolkit_gtk/desktop_settings.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vesk_toolkit_gtk::testing {

namespace {

Display* as_display(void* display) {
  return static_cast<Display*>(display);
}

void put_card8(std::vector<unsigned char>& out, std::uint8_t value) {
  out.push_back(value);
}

// In the byte order the property announces (least significant first).
void put_card16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xff));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

// 96 dpi is 98,304 or 0x00018000, which goes out as the bytes 00 80 01 00.
void put_card32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<unsigned char>((value >> shift) & 0xff));
  }
}

}  // namespace

DesktopSettings::DesktopSettings(double dpi, const std::string& display_name) : dpi_(dpi) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  // Never mapped: it is there to own the selection and to hold the property.
  const Window window = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  // A timestamp for the selection: the server time of a property change on our own window.
  XSelectInput(display, window, PropertyChangeMask);
  const Atom stamp = XInternAtom(display, "_VESK_TIMESTAMP", False);
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event;
  // Blocks until the server reports the change; the event mask has to be selected before it, or
  // the event would never come.
  XWindowEvent(display, window, PropertyChangeMask, &event);
  const Time time = event.xproperty.time;
  const Atom selection =
      XInternAtom(display, ("_XSETTINGS_S" + std::to_string(screen)).c_str(), False);
  XSetSelectionOwner(display, selection, window, time);
  // The request itself does not tell whether it was granted, so the owner is read back.
  if (XGetSelectionOwner(display, selection) != window) {
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return;
  }
  display_ = display;
  window_ = window;
  // The property has to be there before the announcement, since clients read it when they hear of
  // a manager.
  publish();
  // Clients watching the root window learn of the new manager.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = static_cast<long>(time);
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, root, False, StructureNotifyMask, &manager);
  XSync(display, False);
}

DesktopSettings::~DesktopSettings() {
  if (display_ == nullptr) return;
  XDestroyWindow(as_display(display_), window_);
  XCloseDisplay(as_display(display_));
}

void DesktopSettings::set_dpi(double dpi) {
  dpi_ = dpi;
  if (display_ != nullptr) publish();
}

void DesktopSettings::publish() {
  Display* display = as_display(display_);
  ++serial_;
  // The XSETTINGS format: byte order, serial, the settings; each an integer here.
  std::vector<unsigned char> data;
  put_card8(data, LSBFirst);
  data.insert(data.end(), 3, 0);
  put_card32(data, serial_);
  put_card32(data, 1);
  const std::string name = "Xft/DPI";
  put_card8(data, 0);  // an integer
  put_card8(data, 0);
  put_card16(data, static_cast<std::uint16_t>(name.size()));
  data.insert(data.end(), name.begin(), name.end());
  // Values start at a multiple of four bytes: the 7 bytes of the name get one zero, and the outer
  // remainder adds none to a name of 8.
  data.insert(data.end(), (4 - name.size() % 4) % 4, 0);
  put_card32(data, serial_);
  put_card32(data, static_cast<std::uint32_t>(std::lround(dpi_ * 1024)));
  const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(display, window_, settings, settings, 8, PropModeReplace, data.data(),
                  static_cast<int>(data.size()));
  XSync(display, False);
}

}  // namespace vesk_toolkit_gtk::testing
