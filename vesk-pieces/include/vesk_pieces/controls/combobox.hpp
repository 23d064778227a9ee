// The combo box: editable text with a list of suggested items, one "vesk.piece.combobox" node
// drawn by a renderer of the back end. Its text and items live in signals; the text the control
// itself reported is not sent back to it. Also the combo box's capability query.
#pragma once

#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/signal.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::combobox {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

class ComboBox : public decorators::Decorate<ComboBox> {
 public:
  ComboBox(vesk_reactive::Signal<std::vector<std::string>> items,
           vesk_reactive::Signal<std::string> text)
      : items_(items), text_(text) {}

  // Shown while the text is empty; read once when the box is built.
  template <sources::IntoTextValue T>
  ComboBox placeholder(T&& text) && {
    placeholder_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  vesk_reactive::Signal<std::vector<std::string>> items_;
  vesk_reactive::Signal<std::string> text_;
  std::optional<sources::TextSource> placeholder_;
};

inline ComboBox combo_box(vesk_reactive::Signal<std::vector<std::string>> items,
                          vesk_reactive::Signal<std::string> text) {
  return ComboBox(items, text);
}

// The toolkit's support of the combo box, as it answers.
vesk_process::Support support();

}  // namespace vesk_pieces::combobox
