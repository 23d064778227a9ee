// Dialogs a main-thread task awaits: a confirmation, a text prompt, open panels for one file,
// several files or a folder, and a save panel whose contents are staged in a private temporary
// file and copied to the chosen place. Each is a plain value consumed by awaiting it; an answer of
// an unexpected kind gives the "no" result (false, none or an empty list) and no error is reported.
#pragma once

#include <vesk_pieces/file_access/file_url.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_async/task.hpp>
#include <vesk_spec/present.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::dialogs {

using file_access::FileUrl;
using vesk_spec::present::FileFilter;

// A question answered with the confirming button or not. Sent as an alert whose first button
// cancels, so the answer 1 is the confirming button.
class Confirm {
 public:
  explicit Confirm(std::string title);

  // Builder steps: each takes any text source and keeps its initial text.
  template <sources::IntoTextValue T>
  Confirm confirm_label(T&& text) && {
    confirm_label_ = sources::into_text(std::forward<T>(text)).initial();
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  Confirm message(T&& text) && {
    message_ = sources::into_text(std::forward<T>(text)).initial();
    return std::move(*this);
  }
  // The confirming button destroys something.
  Confirm destructive(bool value) && {
    destructive_ = value;
    return std::move(*this);
  }

  const std::string& title() const { return title_; }
  const std::string& confirm_label() const& { return confirm_label_; }
  const std::string& cancel_label() const { return cancel_label_; }
  const std::optional<std::string>& message() const& { return message_; }
  bool destructive() const& { return destructive_; }

  // The request this confirmation sends.
  vesk_spec::present::PresentSpec request() const;

  // True exactly when the answer is button 1.
  vesk_async::Task<bool> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }

 private:
  std::string title_;
  std::string confirm_label_;
  std::string cancel_label_;
  std::optional<std::string> message_;
  bool destructive_ = false;
};

// A confirmation titled with the initial text of `title`, with the localised OK and Cancel labels.
template <sources::IntoTextValue T>
Confirm confirm(T&& title) {
  return Confirm(sources::into_text(std::forward<T>(title)).initial());
}

// A prompt for one line of text.
struct Prompt {
  std::string title;
  std::string placeholder;
  std::string text;  // shown at first
  std::string confirm_label;
  std::string cancel_label;
  std::optional<std::string> message;

  // The text when the answer is a text; none otherwise.
  vesk_async::Task<std::optional<std::string>> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }
};

struct OpenFile {
  std::string message;
  std::vector<FileFilter> filters;

  // The first chosen file; none for an empty list or another answer.
  vesk_async::Task<std::optional<FileUrl>> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }
};

struct OpenFiles {
  std::string message;
  std::vector<FileFilter> filters;

  // Every chosen file in answer order; empty for another answer.
  vesk_async::Task<std::vector<FileUrl>> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }
};

struct OpenFolder {
  std::string message;

  vesk_async::Task<std::optional<FileUrl>> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }
};

// A save panel for `contents`, suggesting `name`. The contents are first written to a new private
// file of the application's temporary folder (never an existing file or link); when the user picks
// a place, they are copied to a temporary file in that folder, synced and renamed over the chosen
// file, so a failed copy leaves what was there untouched and answers none.
struct SaveFile {
  std::string message;
  std::string name;
  std::vector<FileFilter> filters;
  std::vector<std::uint8_t> contents;

  // The chosen file once the contents are there; none when staging or copying failed or the
  // panel was dismissed. A chosen file that is the staged file itself keeps it.
  vesk_async::Task<std::optional<FileUrl>> into_future() &&;
  auto operator co_await() && { return std::move(*this).into_future().operator co_await(); }
};

// An open panel for one file with the localised "Open" message and no filters.
OpenFile open_file();
// A folder panel with the localised "Choose Folder" message.
OpenFolder open_folder();

// A file-name-safe copy of `name`: letters and digits of every script and '-', '.', '_' stay,
// every other character (and each ill-formed UTF-8 sequence) becomes '_'; empty gives "untitled".
std::string sanitize_name(std::string_view name);

}  // namespace vesk_pieces::dialogs
