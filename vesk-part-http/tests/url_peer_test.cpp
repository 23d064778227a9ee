// Compares the URL reader with Node's built-in URL class over tricky inputs: both must agree on
// whether each input reads and, when it does, on the normalised text. Skipped without node.
#include <vesk_part_http/url.hpp>

#include <gtest/gtest.h>
#include <vesk_testing/skips.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vesk_part_http::url {
namespace {

struct Case {
  std::string input;
  std::string base;  // empty: no base
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"https://EXAMPLE.com", ""},
      {" https://example.com ", ""},
      {"http://example.com:80/a", ""},
      {"https://example.com:443", ""},
      {"https://example.com:0443/x", ""},
      {"http://example.com:65535", ""},
      {"http://example.com:65536", ""},
      {"http://example.com:8x", ""},
      {"ws://example.com:80/chat", ""},
      {"wss://example.com:443/chat?x=1", ""},
      {"wss://example.com:80/", ""},
      {"ht\ttp://exa\nmple.com/p\rath", ""},
      {"https:\\\\example.com\\a\\b", ""},
      {"https:example.com/x", ""},
      {"https:///example.com", ""},
      {"http://a/b/c/./../../g", ""},
      {"http://a/b/c/%2e%2E/d", ""},
      {"http://a/b/c/.%2e/d/.", ""},
      {"http://a/..", ""},
      {"http://0x7f.1/", ""},
      {"http://0x7f.1", ""},
      {"http://127.1/", ""},
      {"http://0177.0.0.1/", ""},
      {"http://4294967295/", ""},
      {"http://4294967296/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://1.2.3.256/", ""},
      {"http://1.2.3.4./", ""},
      {"http://1.2.3.4.5./", ""},
      {"http://1.2.3.4.5.6/", ""},
      {"http://1.2.3.4../", ""},
      {"http://0x100.1/", ""},
      {"http://example.1./", ""},
      {"http://a/b/%2E./c/%2e/%2", ""},
      {"http://a/b/.%2E?q", ""},
      {"http://a/b/%2e%2e%2e/c", ""},
      {"http://a/b/%2f./c", ""},
      {"http://09.1.1.1/", ""},
      {"http://foo.09/", ""},
      {"http://foo.0x/", ""},
      {"http://[::1]/", ""},
      {"http://[0:0:0:0:0:0:0:1]:8080/", ""},
      {"http://[2001:db8::1:0:0:1]/", ""},
      {"http://[2001:DB8:0:0:1:0:0:1]/", ""},
      {"http://[::ffff:192.168.1.1]/", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", ""},
      {"http://[::1/", ""},
      {"http://[1::2::3]/", ""},
      {"https://münchen.de/straße", ""},
      {"https://xn--mnchen-3ya.de/", ""},
      {"https://ÉXAMPLE.com/", ""},
      {"https://example%2Ecom/", ""},
      {"https://ex%41mple.com/", ""},
      {"https://exa mple.com/", ""},
      {"https://exa<mple.com/", ""},
      {"https://exa%mple.com/", ""},
      {"https://user:pa:ss@example.com/", ""},
      {"https://us er@example.com/", ""},
      {"https://a@b@example.com/", ""},
      {"https://@example.com/", ""},
      {"https://:@example.com/", ""},
      {"https://example.com/a b?c d#e f", ""},
      {"https://example.com/\"<>`{}", ""},
      {"https://example.com/?q='x'", ""},
      {"foo://example.com/?q='x'", ""},
      {"https://example.com/%zz/%41", ""},
      {"https://example.com/é?é#é", ""},
      {"https://example.com/\x7f", ""},
      {"https://", ""},
      {"http:", ""},
      {"ftp://example.com/x", ""},
      {"mailto:someone@example.com", ""},
      {"data:text/plain,hi there", ""},
      {"foo://host/a/../b", ""},
      {"foo:/a/../b", ""},
      {"foo://", ""},
      {"file:///tmp/x", ""},
      {"file://localhost/tmp/x", ""},
      {"file:///C|/x", ""},
      {"no-scheme", ""},
      {"//other.example/x", "https://example.com/a/b"},
      {"../c?d", "https://example.com/a/b/"},
      {"?q", "https://example.com/a/b?x#y"},
      {"#frag", "https://example.com/a/b?x"},
      {"", "https://example.com/a/b?x#y"},
      {"/abs", "https://example.com/a/b"},
      {"\\\\other\\x", "https://example.com/a"},
      {"g;x?y#s", "http://a/b/c/d;p?q"},
      {"../../../g", "http://a/b/c/d;p?q"},
      {"http:g", "http://a/b/c/d;p?q"},
      {"https:g", "http://a/b/c/d;p?q"},
      {"#x", "mailto:a@b"},
      {"x", "mailto:a@b"},
      {"HTTPS://Example.COM:443/", ""},
      {"https://example.com./", ""},
      {"https://LOCALHOST./", ""},
      {"http://127.8.9.10/", ""},
      {"https://a.b--c.example/", ""},
      {"https://exa_mple.com/", ""},
  };
  return all;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

constexpr const char* kScript = R"(
const fs = require('fs');
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = [];
for (const [input, base] of cases) {
  try {
    out.push('OK ' + (base === '' ? new URL(input) : new URL(input, base)).href);
  } catch (e) {
    out.push('FAIL');
  }
}
process.stdout.write(out.join('\n') + '\n');
)";

TEST(UrlPeer, AgreesWithNode) {
  const std::string node = VESK_NODE_EXECUTABLE;
  VESK_NEEDS_INSTALLED(!node.empty() && std::filesystem::exists(node)) << "node is not installed";
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "vesk-url-peer-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder_template.data()), nullptr);
  const std::filesystem::path folder = folder_template;
  {
    std::ofstream job(folder / "cases.json", std::ios::binary);
    job << "[";
    bool first = true;
    for (const auto& c : cases()) {
      if (!first) job << ",";
      first = false;
      job << "[" << json_string(c.input) << "," << json_string(c.base) << "]";
    }
    job << "]";
    std::ofstream script(folder / "peer.js", std::ios::binary);
    script << kScript;
  }
  const std::string command = "\"" + node + "\" \"" + (folder / "peer.js").string() + "\" \"" +
                              (folder / "cases.json").string() + "\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  std::filesystem::remove_all(folder);

  std::istringstream lines(output);
  std::string line;
  for (const auto& c : cases()) {
    ASSERT_TRUE(std::getline(lines, line));
    std::optional<Url> ours;
    if (c.base.empty()) {
      ours = Url::parse(c.input);
    } else {
      auto base = Url::parse(c.base);
      ASSERT_TRUE(base) << c.base;
      ours = Url::parse(c.input, &*base);
    }
    const std::string mine = ours ? "OK " + ours->href() : "FAIL";
    EXPECT_EQ(mine, line) << "input " << json_string(c.input) << " base " << c.base;
  }
}

}  // namespace
}  // namespace vesk_part_http::url
