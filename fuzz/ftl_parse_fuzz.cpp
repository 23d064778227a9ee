// Any text given as a catalog must parse without failing, report one error per junk entry, and
// resolve every message it defines in bounded time.
#include <vesk_localization/fluent/bundle.hpp>
#include <vesk_localization/fluent/syntax.hpp>
#include <vesk_localization/intl.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_localization;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fluent::Resource resource = fluent::parse(text);
  std::size_t junk = 0;
  // Ids are copied as strings because the resource is moved into the bundle before the lookups
  // start. A repeated id is listed, and later looked up, once per occurrence.
  std::vector<std::string> ids;
  for (const auto& entry : resource.entries) {
    if (std::holds_alternative<fluent::Junk>(entry)) ++junk;
    if (const auto* message = std::get_if<fluent::Message>(&entry)) ids.push_back(message->id);
  }
  if (junk != resource.errors.size()) std::abort();

  // The input length alone picks locale and number, so a crashing input replays identically: 9
  // bytes give "ar" and n = 2, 10 bytes give "en" and n = 3.
  fluent::FluentBundle bundle(size % 2 ? "ar" : "en");
  intl::register_intl(bundle);
  bundle.add_resource(std::move(resource));
  fluent::FluentArgs args;
  args.set("n", fluent::FluentNumber{static_cast<double>(size % 7), {}});
  args.set("s", std::string("one"));
  for (const auto& id : ids) {
    const fluent::Message* message = bundle.get_message(id);
    if (!message) std::abort();
    // A message may have no value, so it is tested before the dereference. Formatted results are
    // dropped; only a crash or hang counts here.
    if (message->value) (void)bundle.format_pattern(*message->value, &args);
    for (const auto& attribute : message->attributes)
      (void)bundle.format_pattern(attribute.value, &args);
  }
  return 0;
}
