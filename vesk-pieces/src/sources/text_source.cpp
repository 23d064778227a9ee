// Reading text sources with and without tracking.
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_reactive/runtime.hpp>

namespace vesk_pieces::sources {

std::string TextSource::initial() const {
  if (const auto* text = std::get_if<std::string>(&form_)) return *text;
  const auto& compute = std::get<std::shared_ptr<const Compute>>(form_);
  return vesk_reactive::untrack([&] { return (*compute)(); });
}

std::string TextSource::resolve() const {
  if (const auto* text = std::get_if<std::string>(&form_)) return *text;
  return (*std::get<std::shared_ptr<const Compute>>(form_))();
}

}  // namespace vesk_pieces::sources
