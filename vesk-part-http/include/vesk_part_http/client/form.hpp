// Multipart form bodies (multipart/form-data): named parts of bytes or file contents, encoded
// into one streamed body of known length whose file parts are read only while sending.
#pragma once

#include <vesk_part_http/client/reader.hpp>
#include <vesk_part_http/error.hpp>
#include <vesk_part_http/types.hpp>

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_part_http::client {

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::variant<Bytes, std::filesystem::path> content;
};

class Form {
 public:
  // A form with a fresh boundary ("vesk-" and 24 lower-case hexadecimal digits) and no parts.
  Form();

  const std::string& boundary() const { return boundary_; }
  const std::vector<Part>& parts() const { return parts_; }
  // "multipart/form-data; boundary=…".
  std::string content_type() const;

  // Adds a part holding bytes.
  Form text(std::string name, std::string value) &&;
  Form bytes(std::string name, Bytes content, std::optional<std::string> filename = {},
             std::optional<std::string> content_type = {}) &&;
  // Adds a part whose content is read from the file when the request is sent.
  Form file(std::string name, std::filesystem::path path, std::optional<std::string> filename = {},
            std::optional<std::string> content_type = {}) &&;
  Form part(Part part) &&;

 private:
  std::string boundary_;
  std::vector<Part> parts_;
};

// A reader over a queue of readers, read one after the other.
class Chain final : public Reader {
 public:
  void push(std::unique_ptr<Reader> reader) { queue_.push_back(std::move(reader)); }
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override;

 private:
  std::deque<std::unique_ptr<Reader>> queue_;
};

struct EncodedForm {
  std::shared_ptr<SharedReader> reader;
  std::uint64_t length = 0;
};

// Encodes the form: header texts and bytes are queued, files opened now (an open failure is an
// Io error with the system's message). Carriage returns and line feeds of names and file names
// are written %0D and %0A; a content type holding one is refused with an Io error.
std::expected<EncodedForm, HttpError> encode_form(const Form& form);

}  // namespace vesk_part_http::client
