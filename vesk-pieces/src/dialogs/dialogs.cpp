/*
 * Turns dialog descriptions into requests, awaits the answer and reduces it to a plain result: a
 * bool, a text or file URLs. The into_future methods share one path: move the fields into a
 * PresentSpec, call present, await the future and test which alternative came back. An answer of
 * another kind counts as a refusal, giving false, nullopt or an empty list. They consume their
 * object, so a dialog is asked once. Saving adds a step on either side: the contents are staged in
 * a temporary file before the dialog and copied to the chosen place after it.
 */
#include <vesk_pieces/dialogs/dialogs.hpp>
#include <vesk_pieces/dialogs/files.hpp>

#include <vesk_core/presentations.hpp>
#include <vesk_localization/localization.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <system_error>

namespace vesk_pieces::dialogs {
namespace {

namespace present = vesk_spec::present;

// Gives nullopt both for an answer that holds no paths and for an empty list, so front() is not
// reached without an element.
std::optional<FileUrl> first_file(const present::PresentResult& answer) {
  const auto* paths = std::get_if<present::Paths>(&answer.value);
  if (paths == nullptr || paths->paths.empty()) return std::nullopt;
  return FileUrl(paths->paths.front());
}

// Letters of all scripts pass, not just ASCII, and so do numbers such as 5, Ⅷ and ½. Spaces,
// slashes and colons do not.
bool kept_character(UChar32 c) {
  if (c == '-' || c == '.' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Whether the chosen path is the staged file itself: the same components, or another way to the
// same file (copying the staged file over itself and then removing it would lose it).
bool names_staged_file(const std::filesystem::path& chosen, const std::filesystem::path& staged) {
  if (chosen == staged) return true;
  std::error_code error;
  // The error code overload does not throw. A failed comparison, for example on a path that cannot
  // be read, counts as a different file.
  return std::filesystem::equivalent(chosen, staged, error) && !error;
}

}  // namespace

Confirm::Confirm(std::string title)
    : title_(std::move(title)),
      confirm_label_(vesk_localization::t("vesk_ok")),
      cancel_label_(vesk_localization::t("vesk_cancel")) {}

present::PresentSpec Confirm::request() const {
  present::Alert alert;
  alert.title = title_;
  alert.message = message_;
  // The order matters: Cancel has index 0 and the confirming button index 1, which into_future
  // tests for.
  alert.buttons = {{cancel_label_, present::ButtonRole::Cancel},
                   {confirm_label_,
                    destructive_ ? present::ButtonRole::Destructive : present::ButtonRole::Plain}};
  alert.flag = 0;
  return alert;
}

vesk_async::Task<bool> Confirm::into_future() && {
  present::PresentSpec ask = request();
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  const present::PresentResult answer = co_await pending;
  const auto* button = std::get_if<present::Button>(&answer.value);
  // Cancel and answers without a button both give false.
  co_return button != nullptr && button->index == 1;
}

vesk_async::Task<std::optional<std::string>> Prompt::into_future() && {
  present::Prompt request;
  request.title = std::move(title);
  request.placeholder = std::move(placeholder);
  request.text = std::move(text);
  request.ok = std::move(confirm_label);
  request.cancel = std::move(cancel_label);
  request.message = std::move(message);
  present::PresentSpec ask(std::move(request));
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  present::PresentResult answer = co_await pending;
  // A text left empty but confirmed is still a value; nullopt means that no text was answered.
  // `answer` is not const so that the text can be moved out.
  if (auto* typed = std::get_if<present::Text>(&answer.value)) co_return std::move(typed->text);
  co_return std::nullopt;
}

vesk_async::Task<std::optional<FileUrl>> OpenFile::into_future() && {
  // Requests and futures are held in locals: g++ 12 mishandles temporaries inside a co_await
  // expression.
  present::PresentSpec ask(present::OpenFile{std::move(message), std::move(filters), false});
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  const present::PresentResult answer = co_await pending;
  co_return first_file(answer);
}

// Differs from OpenFile in the last field of the request, which allows several files, and in
// keeping the paths in the order answered.
vesk_async::Task<std::vector<FileUrl>> OpenFiles::into_future() && {
  present::PresentSpec ask(present::OpenFile{std::move(message), std::move(filters), true});
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  const present::PresentResult answer = co_await pending;
  std::vector<FileUrl> files;
  if (const auto* paths = std::get_if<present::Paths>(&answer.value)) {
    for (const std::string& path : paths->paths) files.emplace_back(path);
  }
  co_return files;
}

vesk_async::Task<std::optional<FileUrl>> OpenFolder::into_future() && {
  present::PresentSpec ask(present::OpenFolder{std::move(message)});
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  const present::PresentResult answer = co_await pending;
  co_return first_file(answer);
}

vesk_async::Task<std::optional<FileUrl>> SaveFile::into_future() && {
  // Staging comes first because the request carries the path of the staged file, and before `name`
  // is moved into that request. If it fails, no dialog is shown.
  const std::optional<std::filesystem::path> staged =
      files::stage(present::app_temp_dir(), name, contents);
  if (!staged) co_return std::nullopt;
  contents = {};
  present::PresentSpec ask(present::SaveFile{std::move(message), std::move(name),
                                             files::lossy_text(*staged), std::move(filters)});
  vesk_core::present::PresentFuture pending = vesk_core::present::present(std::move(ask));
  const present::PresentResult answer = co_await pending;
  std::optional<FileUrl> chosen = first_file(answer);
  if (!chosen) {
    files::fs_remove(*staged);
    co_return std::nullopt;
  }
  const std::optional<std::filesystem::path> local = chosen->local_path();
  if (!local) {
    // Not a local file: handed back as it is, nothing to copy.
    files::fs_remove(*staged);
    co_return chosen;
  }
  // Leaves before the removal below, which would delete the file just saved.
  if (names_staged_file(*local, *staged)) co_return chosen;  // the staged file is the saved one
  // The result is kept until the staged file is removed, so that no temporary file stays behind
  // after a failed copy. A failed copy gives nullopt, the same as a cancelled dialog.
  const bool copied = files::fs_copy(*staged, *local);
  files::fs_remove(*staged);
  if (!copied) co_return std::nullopt;
  co_return chosen;
}

OpenFile open_file() {
  return OpenFile{vesk_localization::t("vesk_open"), {}};
}

OpenFolder open_folder() {
  return OpenFolder{vesk_localization::t("vesk_open_folder")};
}

std::string sanitize_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  // U8_NEXT works with 32-bit offsets, so bytes past INT32_MAX are left out.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT has moved `i` past the character and gives a negative `c` for malformed UTF-8, which
    // also ends as an underscore. The bytes from `start` to `i` are the whole character.
    if (c >= 0 && kept_character(c)) {
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      out.push_back('_');
    }
  }
  if (out.empty()) return "untitled";
  return out;
}

}  // namespace vesk_pieces::dialogs
