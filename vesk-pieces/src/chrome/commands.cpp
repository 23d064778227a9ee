// Commands and their three faces.
#include <vesk_pieces/chrome/commands.hpp>

#include <vesk_reactive/runtime.hpp>

namespace vesk_pieces::commands {

// Keeps the scope that is current at construction. The methods below check that it is alive before
// they touch the label, the enabled state, the checked state or the action, so a command has to be
// made in the scope its sources belong to.
Command::Command(vesk_core::element_id::ElementId id, sources::TextSource label,
                 menus::Action action)
    : id_(std::move(id)),
      label_(std::move(label)),
      action_(std::move(action)),
      scope_(vesk_reactive::Scope::current()) {}

// Shares one slot with image(), so the later of the two calls decides.
Command Command::icon(vesk_spec::Symbol symbol) && {
  image_ = vesk_spec::Icon(symbol);
  return std::move(*this);
}
Command Command::image(std::string name) && {
  image_ = vesk_spec::Icon(std::move(name));
  return std::move(*this);
}
Command Command::shortcut(vesk_spec::Shortcut shortcut) && {
  shortcut_ = std::move(shortcut);
  return std::move(*this);
}

// Once the scope has ended the answer is an empty string and the source is not resolved.
std::string Command::label() const {
  if (!scope_.is_alive()) return std::string();
  return label_.resolve();
}

bool Command::is_enabled() const {
  if (!scope_.is_alive()) return false;
  return enabled_.get();
}

// No value means that the command has no checked state at all; a command that has one answers
// false after its scope has ended.
std::optional<bool> Command::is_checked() const {
  if (!checked_) return std::nullopt;
  if (!scope_.is_alive()) return false;
  return checked_->get();
}

// Answers whether the action ran. The state is checked at the moment of the call, so a face that
// still looks enabled cannot run a disabled command. Neither the check nor the action subscribes a
// calling reaction.
bool Command::invoke() const {
  return vesk_reactive::untrack([&] {
    if (!scope_.is_alive() || !enabled_.get()) return false;
    (*action_)();
    return true;
  });
}

menus::MenuEntry Command::menu_item() const {
  // The closures hold copies of the command, so the entry keeps working after this object is gone.
  const Command self = *this;
  menus::MenuEntry entry = menus::MenuEntry::make([self] { return self.label(); })
                               .id(id_)
                               .enabled([self] { return self.is_enabled(); })
                               .action([self] { (void)self.invoke(); });
  // Attached only when there is a checked state, so that other entries do not appear as unchecked
  // ones.
  if (checked_) {
    entry = std::move(entry).checked([self] { return self.is_checked().value_or(false); });
  }
  if (shortcut_) entry = std::move(entry).shortcut(*shortcut_);
  if (image_) {
    // The setters above make the icon from a symbol or from a name, so the name is used when there
    // is no symbol.
    if (const vesk_spec::Symbol* symbol = image_->symbol()) {
      entry = std::move(entry).icon(*symbol);
    } else {
      entry = std::move(entry).image(*image_->name());
    }
  }
  return entry;
}

toolbar::ToolbarEntry Command::toolbar_item() const {
  const Command self = *this;
  // The label is read once here and handed over as text, while the enabled and checked states stay
  // closures that are asked again.
  toolbar::ToolbarEntry entry = toolbar::toolbar_button(std::string(id_.text()), self.label())
                                    .enabled([self] { return self.is_enabled(); })
                                    .action([self] { (void)self.invoke(); });
  if (checked_) {
    entry = std::move(entry).command_checked(std::make_shared<const std::function<bool()>>(
        [self] { return self.is_checked().value_or(false); }));
  }
  if (image_) {
    if (const vesk_spec::Symbol* symbol = image_->symbol()) {
      entry = std::move(entry).icon(*symbol);
    } else {
      entry = std::move(entry).image(*image_->name());
    }
  }
  return entry;
}

// The label and the enabled state are passed as closures, so the button can follow them; the
// checked state and the shortcut are not passed on. The id goes on the decorated piece.
decorators::Decorated<leaves::Button> Command::button() const {
  const Command self = *this;
  leaves::Button button = leaves::button([self] {
                            return self.label();
                          }).enabled([self] {
                              return self.is_enabled();
                            }).action([self] { (void)self.invoke(); });
  if (image_) {
    if (const vesk_spec::Symbol* symbol = image_->symbol()) {
      button = std::move(button).icon(*symbol);
    } else {
      button = std::move(button).image(*image_->name());
    }
  }
  return decorators::decorate(std::move(button)).id(id_);
}

}  // namespace vesk_pieces::commands
