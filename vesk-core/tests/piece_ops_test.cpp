// Piece operations: registration by (kind, name), the call for a node's kind, replies answered
// at once or later, and the false answer that drops the reply.
#include "support/tree_fixture.hpp"

#include <vesk_core/piece_ops.hpp>

#include <vesk_log/fatal.hpp>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_core::testing {
namespace {

using piece_ops::Operation;
using piece_ops::OperationResult;
using piece_ops::Reply;
using ::testing::ElementsAre;

using OperationFn = std::function<void(RNode, std::string_view, Reply)>;

// The function goes into a shared_ptr to const because that is the form register_piece_operation
// takes. Shared ownership also lets a test hold a weak_ptr and see when the registry lets go.
Operation operation(OperationFn fn) {
  return std::make_shared<const OperationFn>(std::move(fn));
}

// Keeps a list of the pairs a test registers, so that TearDown can withdraw each of them. A test
// that calls register_piece_operation directly has to add its pair to registered_ itself, or the
// operation stays behind for the next test on this thread.
class PieceOps : public TreeFixture {
 protected:
  void TearDown() override {
    // The registry lives as long as the thread: leave it as this test found it.
    for (const auto& [kind, name] : registered_) {
      // A null operation withdraws the pair. A pair may be listed twice, or be withdrawn already
      // by the test, so withdrawing again has to be harmless.
      piece_ops::register_piece_operation(kind, name, nullptr);
    }
    TreeFixture::TearDown();
  }

  // The pair is kept as two string_views until TearDown, so kind and name must outlive the test
  // body; the callers here pass string literals.
  void add(std::string_view kind, std::string_view name, OperationFn fn) {
    registered_.emplace_back(kind, name);
    piece_ops::register_piece_operation(kind, name, operation(std::move(fn)));
  }

  // A reply that keeps what it was answered and notes when it is dropped.
  Reply keeping(std::optional<OperationResult>& answer, bool& dropped) {
    // The destructor is the signal: it sets the flag when the reply's captures are destroyed,
    // whether or not the reply was called.
    struct Drop {
      bool* dropped;
      ~Drop() { *dropped = true; }
    };
    // Copies of the reply share one Drop through the shared_ptr, so the flag turns true when the
    // last copy goes, not the first. Both answer and dropped are held by reference and must
    // outlive the reply.
    return [&answer, drop = std::make_shared<Drop>(&dropped)](OperationResult result) {
      answer = std::move(result);
    };
  }

  std::vector<std::pair<std::string_view, std::string_view>> registered_;
  std::vector<std::string> calls_;
};

TEST_F(PieceOps, WithNothingRegisteredTheAnswerIsFalseAndTheReplyIsDroppedUncalled) {
  const RNode web = native("vesk.webview");
  tree_->attach(root(), web);
  std::optional<OperationResult> answer;
  bool dropped = false;
  EXPECT_FALSE(
      piece_ops::piece_operation(web, piece_ops::kWebViewEval, "1 + 1", keeping(answer, dropped)));
  // Checked right after the call: a false answer means that no copy of the reply was kept for
  // later.
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(answer.has_value());
}

TEST_F(PieceOps, TheOperationOfTheNodesKindAndNameIsCalledAndMayAnswerLater) {
  const RNode web = native("vesk.webview");
  const RNode label = native("vesk.label");
  tree_->attach(root(), web);
  tree_->attach(root(), label);
  std::optional<Reply> pending;
  // This operation stores the reply instead of calling it. The label's operation below has the
  // same name under another kind, so the node's kind has to decide which one runs.
  add("vesk.webview", "vesk.webview.eval", [&](RNode node, std::string_view script, Reply reply) {
    calls_.push_back(fmt::format("web {} {}", name(node), script));
    pending = std::move(reply);
  });
  add("vesk.label", "vesk.webview.eval", [&](RNode node, std::string_view script, Reply reply) {
    calls_.push_back(fmt::format("label {} {}", name(node), script));
    reply(std::unexpected(std::string("not a web view")));
  });

  std::optional<OperationResult> web_answer;
  std::optional<OperationResult> label_answer;
  bool dropped = false;
  EXPECT_TRUE(piece_ops::piece_operation(web, "vesk.webview.eval", "document.title",
                                         keeping(web_answer, dropped)));
  EXPECT_TRUE(
      piece_ops::piece_operation(label, "vesk.webview.eval", "1", keeping(label_answer, dropped)));
  // Same kind, another name: nothing.
  EXPECT_FALSE(piece_ops::piece_operation(web, "vesk.webview.reload", "", [](OperationResult) {}));
  EXPECT_THAT(calls_,
              ElementsAre("web " + name(web) + " document.title", "label " + name(label) + " 1"));
  EXPECT_EQ(label_answer, OperationResult(std::unexpected(std::string("not a web view"))));
  // The request returned true although no answer has come yet: true says that an operation took
  // the request, not that it has replied.
  EXPECT_FALSE(web_answer.has_value());
  ASSERT_TRUE(pending.has_value());
  (*pending)(OperationResult("Today"));
  EXPECT_EQ(web_answer, OperationResult("Today"));
}

TEST_F(PieceOps, ALaterRegistrationReplacesAndReleasesTheEarlierOne) {
  const RNode web = native("vesk.webview");
  tree_->attach(root(), web);
  // The pointer is moved into the registry below, which leaves the registry as the sole owner;
  // otherwise first_alive could not expire on replacement.
  auto first = operation([&](RNode, std::string_view, Reply) { calls_.push_back("first"); });
  const std::weak_ptr<const OperationFn> first_alive = first;
  registered_.emplace_back("vesk.webview", "op");
  piece_ops::register_piece_operation("vesk.webview", "op", std::move(first));
  // The operation being replaced may register again while it is released.
  struct OnRelease {
    // Runs inside the call that replaces "op", so the registry is entered a second time before the
    // outer registration has returned.
    ~OnRelease() {
      piece_ops::register_piece_operation("vesk.webview", "from_release",
                                          operation([](RNode, std::string_view, Reply) {}));
    }
  };
  // Listed by hand, because the destructor registers without going through add.
  registered_.emplace_back("vesk.webview", "from_release");
  add("vesk.webview", "op",
      [&, guard = std::make_shared<OnRelease>()](RNode, std::string_view, Reply) {
        calls_.push_back("second");
      });
  EXPECT_TRUE(first_alive.expired());
  EXPECT_TRUE(piece_ops::piece_operation(web, "op", "", [](OperationResult) {}));
  EXPECT_THAT(calls_, ElementsAre("second"));
  // Replacing the second operation destroys its guard, which registers "from_release". The request
  // on the next line shows that this nested registration took hold.
  add("vesk.webview", "op", [&](RNode, std::string_view, Reply) { calls_.push_back("third"); });
  EXPECT_TRUE(piece_ops::piece_operation(web, "from_release", "", [](OperationResult) {}));
  // A null operation withdraws the pair's.
  piece_ops::register_piece_operation("vesk.webview", "op", nullptr);
  EXPECT_FALSE(piece_ops::piece_operation(web, "op", "", [](OperationResult) {}));
  EXPECT_THAT(calls_, ElementsAre("second"));
}

TEST_F(PieceOps, AnOperationMayRegisterAndRequestWhileItRuns) {
  const RNode web = native("vesk.webview");
  tree_->attach(root(), web);
  add("vesk.webview", "inner", [&](RNode, std::string_view argument, Reply) {
    calls_.push_back(fmt::format("inner {}", argument));
  });
  // The outer operation registers this pair directly, so the pair is noted here for TearDown.
  registered_.emplace_back("vesk.webview", "late");
  // Changes the registry and makes a nested request while its own call is still under way, so
  // neither may disturb the running operation.
  add("vesk.webview", "outer", [&](RNode node, std::string_view, Reply) {
    piece_ops::register_piece_operation("vesk.webview", "late",
                                        operation([](RNode, std::string_view, Reply) {}));
    EXPECT_TRUE(piece_ops::piece_operation(node, "inner", "from outer", [](OperationResult) {}));
  });
  EXPECT_TRUE(piece_ops::piece_operation(web, "outer", "", [](OperationResult) {}));
  EXPECT_THAT(calls_, ElementsAre("inner from outer"));
}

TEST_F(PieceOps, ARemovedNodeAnswersFalse) {
  const RNode web = native("vesk.webview");
  tree_->attach(root(), web);
  add("vesk.webview", "op", [&](RNode, std::string_view, Reply) { calls_.push_back("called"); });
  tree_->remove_subtree(web);
  std::optional<OperationResult> answer;
  bool dropped = false;
  // The operation for this kind and name is still registered; the false answer comes from the node
  // being gone.
  EXPECT_FALSE(piece_ops::piece_operation(web, "op", "", keeping(answer, dropped)));
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(calls_.empty());
}

// A plain TEST without the fixture, so no tree is installed. The node id is arbitrary, as the
// missing tree is reported before the node could matter.
TEST(PieceOpsWithoutTree, IsAFatalError) {
  EXPECT_THAT(
      [] {
        piece_ops::piece_operation(RNode{0, 1}, "op", "", [](OperationResult) {});
      },
      ::testing::ThrowsMessage<vesk::FatalError>("vesk: no tree installed on this thread"));
}

}  // namespace
}  // namespace vesk_core::testing
