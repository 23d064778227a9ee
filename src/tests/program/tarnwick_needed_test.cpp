// The libraries the built tarnwick program asks the dynamic loader for. libcrypto, libidn2, libpsl,
// libuuid, libwslay and libyaml are not among them: the program links stand-ins that load each at
// its first call, and a function of theirs some library starts to call without a stand-in would
// silently bring it back to every start (libidn2 and libpsl with libunistring).
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads `size` bytes at `offset` of the file into `into`; false when the file is shorter.
bool read_at(int fd, std::uint64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The DT_NEEDED names of a 64-bit little-endian ELF file in the order it lists them; none when
// the file cannot be read or is not such a file with a dynamic section.
std::optional<std::vector<std::string>> needed_libraries(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{fd};

  Elf64_Ehdr header{};
  if (!read_at(fd, 0, &header, sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read_at(fd, header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr))) {
    return std::nullopt;
  }
  const auto dynamic = std::find_if(segments.begin(), segments.end(),
                                    [](const Elf64_Phdr& s) { return s.p_type == PT_DYNAMIC; });
  if (dynamic == segments.end()) return std::nullopt;
  std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
  if (!read_at(fd, dynamic->p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> strings_address;
  std::uint64_t strings_size = 0;
  std::vector<std::uint64_t> needed;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_STRTAB) strings_address = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) strings_size = entry.d_un.d_val;
  }
  if (!strings_address || strings_size == 0) return std::nullopt;
  // The string table is named by its address once loaded: its place in the file is found through
  // the loaded segment that holds it.
  const auto holder = std::find_if(segments.begin(), segments.end(), [&](const Elf64_Phdr& s) {
    return s.p_type == PT_LOAD && s.p_vaddr <= *strings_address &&
           *strings_address + strings_size <= s.p_vaddr + s.p_filesz;
  });
  if (holder == segments.end()) return std::nullopt;
  std::string strings(strings_size, '\0');
  if (!read_at(fd, *strings_address - holder->p_vaddr + holder->p_offset, strings.data(),
               strings.size())) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const std::uint64_t offset : needed) {
    if (offset >= strings.size()) return std::nullopt;
    names.emplace_back(strings.c_str() + offset);
  }
  return names;
}

bool names(const std::vector<std::string>& libraries, std::string_view stem) {
  return std::any_of(libraries.begin(), libraries.end(), [&](const std::string& library) {
    return library.starts_with(stem) &&
           (library.size() == stem.size() || library[stem.size()] == '.');
  });
}

TEST(TarnwickProgram, NeedsNoLibraryThatHasStandInsAtStart) {
  const auto needed = needed_libraries(TARNWICK_PROGRAM);
  ASSERT_TRUE(needed.has_value()) << TARNWICK_PROGRAM << " has no readable dynamic section";
  std::string listed;
  for (const std::string& library : *needed) listed += " " + library;
  // The reading found the program's real list: its toolkit and C library are in it.
  EXPECT_TRUE(names(*needed, "libgtk-4.so")) << listed;
  EXPECT_TRUE(names(*needed, "libc.so")) << listed;
  EXPECT_FALSE(names(*needed, "libcrypto.so"))
      << "a library calls a libcrypto function that has no stand-in in "
         "platform/linux/crypto/src/crypto_library.cpp; needed:"
      << listed;
  for (const std::string_view library : {"libidn2.so", "libpsl.so", "libunistring.so",
                                          "libuuid.so", "libwslay.so", "libyaml-0.so"}) {
    EXPECT_FALSE(names(*needed, library))
        << "a library calls a " << library
        << " function that has no stand-in in platform/linux/first_use/src; needed:" << listed;
  }
}

}  // namespace
