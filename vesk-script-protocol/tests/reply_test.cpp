#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vesk_script_protocol/message.hpp"

namespace vesk_script_protocol {
namespace {

TEST(WriteReply, FailedReplyHasItsFourKeys) {
  EXPECT_EQ(write_reply(Reply::fail("bad token", false)),
            R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(
      write_reply(Reply::fail(std::string("tests running"), true)),
      R"({"ok":false,"error":"tests running","retryable":true,"screenshot_unsupported":false})");
}

TEST(WriteReply, EmptySuccess) {
  Reply reply;
  reply.ok = true;
  EXPECT_EQ(write_reply(reply), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
}

TEST(WriteReply, EveryFieldInOrder) {
  Reply reply;
  reply.id_evidence = {{"vesk::button", ids::EvidenceClass::Interaction},
                       {"app::row", ids::EvidenceClass::Negative}};
  reply.ok = true;
  reply.error = "e";
  reply.retryable = true;
  reply.png_base64 = "iVBORw0KGgo=";
  reply.screenshot_unsupported = true;
  reply.capture_revision = 4294967295u;
  reply.fast_animations = false;
  reply.data = JsonValue::object({{"b", 1}, {"a", JsonValue::array({true, nullptr, 2.5})}});
  reply.memory_sample = MemorySample{123, "physical_footprint"};
  reply.main_thread_stalled = true;
  reply.poll_fast = true;
  EXPECT_EQ(write_reply(reply),
            R"({"id_evidence":[{"family":"vesk::button","class":"interaction"},)"
            R"({"family":"app::row","class":"negative"}],"ok":true,"error":"e","retryable":true,)"
            R"("png_base64":"iVBORw0KGgo=","screenshot_unsupported":true,)"
            R"("capture_revision":4294967295,"fast_animations":false,)"
            R"("data":{"a":[true,null,2.5],"b":1},)"
            R"("memory_sample":{"bytes":123,"metric":"physical_footprint"},)"
            R"("main_thread_stalled":true})");
}

TEST(WriteReply, UnknownMemorySize) {
  Reply reply;
  reply.ok = true;
  reply.memory_sample = MemorySample{std::nullopt, "physical_footprint"};
  EXPECT_EQ(write_reply(reply), R"({"ok":true,"retryable":false,"screenshot_unsupported":false,)"
                                R"("memory_sample":{"bytes":null,"metric":"physical_footprint"}})");
}

TEST(WriteReply, StaysOneLine) {
  // Line feeds and control characters are escaped; bytes that are not UTF-8 become U+FFFD
  // instead of breaking the writer.
  Reply reply = Reply::fail("line one\nline two\r\x01 \"q\" \\ caf\xc3\xa9 bad\xff\xfe end", true);
  reply.data = JsonValue::object({{"k\n", JsonValue(std::string("v\xc3"))},
                                  {"nan", std::numeric_limits<double>::quiet_NaN()},
                                  {"inf", std::numeric_limits<double>::infinity()}});
  std::string text = write_reply(reply);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("line one\nline two\r\u0001 \"q\" \\ café bad)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\xef\xbf\xbd"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("inf":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("nan":null)"), std::string::npos) << text;
  auto parsed = JsonValue::parse(text);
  ASSERT_TRUE(parsed.has_value()) << text;
}

}  // namespace
}  // namespace vesk_script_protocol
