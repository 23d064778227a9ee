// Multipart form bodies, their readers and the shared reader holder.
#include <vesk_part_http/client/form.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace vesk_part_http::client {
namespace {

// Takes a form along the whole path: encode_form, the shared reader holder, then read_to_end, so
// tests can compare the exact body text. A failed encoding records a test failure and returns an
// empty string, leaving the caller's length untouched.
std::string encode(const Form& form, std::uint64_t* length = nullptr) {
  auto encoded = encode_form(form);
  EXPECT_TRUE(encoded) << (encoded ? "" : encoded.error().message());
  if (!encoded) return {};
  if (length) *length = encoded->length;
  auto reader = encoded->reader->take();
  auto bytes = read_to_end(*reader);
  EXPECT_TRUE(bytes);
  return std::string(bytes->begin(), bytes->end());
}

TEST(Form, BoundariesAreDistinctAndWellFormed) {
  Form a;
  Form b;
  EXPECT_NE(a.boundary(), b.boundary());
  // Letters, digits and a hyphen need no quotes as a header parameter, which is why the content
  // type below can append the boundary bare.
  const std::regex shape("vesk-[0-9a-f]{24}");
  EXPECT_TRUE(std::regex_match(a.boundary(), shape)) << a.boundary();
  EXPECT_TRUE(std::regex_match(b.boundary(), shape)) << b.boundary();
  EXPECT_EQ(a.content_type(), "multipart/form-data; boundary=" + a.boundary());
}

TEST(Form, EmptyFormIsTheClosingLineAlone) {
  Form form;
  std::uint64_t length = 0;
  const std::string body = encode(form, &length);
  // No part means no opening delimiter. The announced length still counts this line: 2 + 29 + 2 +
  // 2 = 35 bytes.
  EXPECT_EQ(body, "--" + form.boundary() + "--\r\n");
  EXPECT_EQ(length, body.size());
}

TEST(Form, BytesPartLayoutAndLength) {
  Form form = Form().bytes("field", Bytes{'h', 'i'});
  std::uint64_t length = 0;
  const std::string body = encode(form, &length);
  const std::string expected = "--" + form.boundary() +
                               "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nhi\r\n"
                               "--" +
                               form.boundary() + "--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_EQ(length, expected.size());
}

TEST(Form, NamesAreEscapedAndLineBreaksCannotInjectHeaders) {
  Form form = Form()
                  .bytes("a\"b\\c", Bytes{}, std::string("f\r\nX-Injected: 1"), "text/plain")
                  .text("n", "v");
  const std::string body = encode(form);
  // Quotes and backslashes gain a backslash, while CR and LF become %0D and %0A, so the file name
  // stays on one header line.
  EXPECT_NE(body.find("name=\"a\\\"b\\\\c\"; filename=\"f%0D%0AX-Injected: 1\"\r\n"
                      "Content-Type: text/plain\r\n\r\n"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("\r\nX-Injected"), std::string::npos);

  // A content type is not escaped like a name: a line break in it makes the whole encoding fail.
  Form bad_type = Form().bytes("x", Bytes{}, std::nullopt, std::string("text/plain\r\nX: y"));
  auto refused = encode_form(bad_type);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HttpError::Kind::Io);
}

TEST(Form, FilePartsAreOpenedAtEncodingAndReadLazily) {
  std::string folder = (std::filesystem::temp_directory_path() / "vesk-form-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the path may be built only after this call.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const auto path = std::filesystem::path(folder) / "data.bin";
  // The temporary stream closes at the end of this statement, which flushes the content before the
  // form is encoded.
  std::ofstream(path, std::ios::binary) << "file-content";
  Form form = Form().file("upload", path, "data.bin", "application/octet-stream");
  std::uint64_t length = 0;
  const std::string body = encode(form, &length);
  EXPECT_EQ(length, body.size());
  EXPECT_NE(body.find("\r\n\r\nfile-content\r\n--"), std::string::npos);

  Form missing = Form().text("a", "b").file("upload", std::filesystem::path(folder) / "nope");
  // The missing file surfaces here, before a single body byte is read, even though a valid part
  // precedes it.
  auto refused = encode_form(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HttpError::Kind::Io);
  EXPECT_EQ(refused.error().message(), "No such file or directory");
  std::filesystem::remove_all(folder);
}

TEST(Chain, SkipsEmptyReadersWithinOneRead) {
  Chain chain;
  chain.push(std::make_unique<BytesReader>(Bytes{}));
  chain.push(std::make_unique<BytesReader>(Bytes{'a', 'b'}));
  std::uint8_t buffer[8];
  // A read of zero bytes means the end, so passing on the empty first reader's zero would lose
  // "ab".
  auto n = chain.read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(*chain.read(buffer), 0u);
}

TEST(SharedReader, TakenOnce) {
  SharedReader holder(std::make_unique<BytesReader>(Bytes{1}));
  // The first take moves ownership out, so a second caller gets null instead of a half-read body.
  EXPECT_NE(holder.take(), nullptr);
  EXPECT_EQ(holder.take(), nullptr);
}

}  // namespace
}  // namespace vesk_part_http::client
