// A stand-in for the desktop's Settings portal on a session bus, for tests of the appearance: it
// owns the portal's name, answers Read and ReadOne of the appearance's "color-scheme" and sends
// SettingChanged when the test changes the scheme. It serves from a thread of its own, so it
// answers while the test waits on something else (a program it drives, or GTK's main loop).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vesk_toolkit_gtk::testing {

class SettingsPortal {
 public:
  struct Options {
    std::uint32_t scheme = 0;   // 0 no preference, 1 prefer dark, 2 prefer light
    bool read_one = true;       // false: an older portal, which knows only Read
    bool hold_answers = false;  // reads wait for `answer_held`
  };

  // Serves on the bus at `address` (empty: the bus of scripts/with-display, VESK_DISPLAY_BUS)
  // once its name is owned; `serving` is false when it could not be.
  explicit SettingsPortal(Options options, std::string address = {});
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  bool serving() const;
  // Changes the scheme and sends SettingChanged.
  void set_scheme(std::uint32_t scheme);
  // Answers the reads held so far, and every later one at once.
  void answer_held();
  // How many reads of the scheme came (Read and ReadOne, answered or held).
  std::size_t reads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_toolkit_gtk::testing
