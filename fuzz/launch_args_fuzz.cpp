// The walk over launch arguments, with the arguments split at zero bytes: everything it finds is
// one of the arguments, in their order, and never more than there are.
#include <vesk_core/documents.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  const std::vector<std::string> found = vesk_core::documents::launch_files_in(args);
  if (found.size() > args.size()) std::abort();
  std::size_t next = 0;
  for (const std::string& entry : found) {
    while (next < args.size() && args[next] != entry) ++next;
    if (next == args.size()) std::abort();
    ++next;
  }
  // Link-like entries are recognised without failing whatever they hold.
  for (const std::string& entry : found) static_cast<void>(vesk_core::documents::link_like(entry));
  return 0;
}
