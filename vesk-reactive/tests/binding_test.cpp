// Two-way bindings: signals as bindings and the type-erased AnyBinding.
#include "test_support.hpp"

#include <limits>

using namespace vesk_reactive;
using namespace vesk_reactive::testing;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

static_assert(Binding<Signal<int>, int>);
static_assert(Binding<AnyBinding<int>, int>);

// A getter/setter pair over a plain variable, counting what reaches it.
struct Recorder {
  // Both pointers are borrowed: the variable and the log must outlive this recorder and whichever
  // AnyBinding holds it.
  int* value;
  std::vector<std::string>* log;
  int peek() const { return *value; }
  int read() const { return *value; }
  void write(int v) {
    *value = v;
    log->push_back("write");
  }
  void write_commit(int v) {
    *value = v;
    log->push_back("commit");
  }
  void write_preview(int v) {
    *value = v;
    log->push_back("preview");
  }
  // Takes the value but leaves the variable alone, so a teardown shows up only in the log.
  void write_teardown(int) { log->push_back("teardown"); }
  void end_preview() { log->push_back("end"); }
};

}  // namespace

REACTIVE_TEST(Binding, SignalWritesOfEveryKindButTeardownSet) {
  Signal<int> s{0};
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)s.read();
  });
  // Each write gets its own flush; several writes in one turn would merge into a single run and
  // hide which kinds notify.
  s.write(1);
  flush_sync();
  s.write_preview(2);
  flush_sync();
  s.write_commit(3);
  flush_sync();
  s.write_teardown(4);
  flush_sync();
  EXPECT_EQ(s.peek(), 3);
  // One run at creation plus one for each of 1, 2 and 3; the teardown write of 4 neither stores
  // nor notifies.
  EXPECT_EQ(runs, 4);
}

REACTIVE_TEST(Binding, AnyBindingOverASignalSubscribesThroughTheUnderlyingSignal) {
  Signal<int> s{1};
  AnyBinding<int> any(s);
  int tracked_runs = 0;
  int untracked_runs = 0;
  Effect tracked([&] {
    ++tracked_runs;
    (void)any.get();
  });
  Effect untracked([&] {
    ++untracked_runs;
    (void)any.get_untracked();
  });
  EXPECT_EQ(view(tracked.key()).sources, 1u) << "the AnyBinding's own signal is never a source";
  any.set(5);
  flush_sync();
  EXPECT_EQ(s.get(), 5);
  // Creation plus the flush after set(5). The other effect reads the same binding untracked, so it
  // stays at its creation run.
  EXPECT_EQ(tracked_runs, 2);
  EXPECT_EQ(untracked_runs, 1);
  EXPECT_EQ(any.with([](int v) { return v * 2; }), 10);
}

REACTIVE_TEST(Binding, SetIfChangedAndUpdate) {
  Signal<int> s{1};
  AnyBinding<int> any(s);
  int runs = 0;
  Effect effect([&] {
    ++runs;
    (void)s.get();
  });
  any.set_if_changed(1);
  flush_sync();
  EXPECT_EQ(runs, 1) << "the current value writes nothing";
  any.update([](int&) {});
  flush_sync();
  EXPECT_EQ(runs, 2) << "update writes even when nothing changed";
  any.update([](int& v) { v += 10; });
  EXPECT_EQ(s.get_untracked(), 11);

  Signal<double> d{std::numeric_limits<double>::quiet_NaN()};
  AnyBinding<double> any_d(d);
  int d_runs = 0;
  Effect d_effect([&] {
    ++d_runs;
    (void)d.get();
  });
  // The stored NaN compares unequal to the new one, so this counts as a change, writes, and gives
  // the second run.
  any_d.set_if_changed(std::numeric_limits<double>::quiet_NaN());
  flush_sync();
  EXPECT_EQ(d_runs, 2) << "NaN never equals itself";
}

REACTIVE_TEST(Binding, AnyBindingForwardsEveryKindOfWriteToItsImplementation) {
  int value = 0;
  std::vector<std::string> log;
  AnyBinding<int> any(Recorder{&value, &log});
  any.write(1);
  any.write_commit(2);
  any.write_preview(3);
  any.write_teardown(4);
  any.end_preview();
  // A plain set arrives as write(), which is why the log ends with a second "write" and the value
  // goes from 3, left by the preview, to 5.
  any.set(5);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(any.peek(), 5);
  EXPECT_EQ(log,
            (std::vector<std::string>{"write", "commit", "preview", "teardown", "end", "write"}));
}

REACTIVE_TEST(Binding, AfterItsScopeIsGoneTryGetYieldsNothingAndGetStops) {
  Signal<int> s{1};
  Scope scope = Scope::child();
  // Only the binding is created inside the child scope. Disposing that scope ends the binding's
  // own signal while `s`, made outside, lives on.
  AnyBinding<int> any = scope.enter([&] { return AnyBinding<int>(s); });
  EXPECT_EQ(any.try_get(), 1);
  scope.dispose();
  EXPECT_FALSE(any.try_get().has_value());
  EXPECT_THAT([&] { (void)any.get(); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("vesk-reactive: read of disposed Signal "
                                                        "created at ")));
  EXPECT_THAT([&] { any.set(2); }, ThrowsMessage<vesk::FatalError>(HasSubstr("disposed Signal")));
  EXPECT_EQ(s.get(), 1) << "the bound signal lives in its own scope";
}

REACTIVE_TEST(Binding, WritesThroughABindingToAGoneSignalRecordTheFrameworkSite) {
  Scope scope = Scope::child();
  Signal<int> s = scope.enter([] { return Signal<int>{1}; });
  // The reverse of the case above: the binding is made outside the scope and survives, while the
  // signal it points to is disposed.
  AnyBinding<int> any(s);
  scope.dispose();
  // Writing to a gone signal is recorded instead of being fatal, unlike the read below. Two writes
  // through the binding and one made directly add up to a single recorded site.
  any.set(2);
  any.write_commit(3);
  s.write(4);
  EXPECT_EQ(stale_sites(), 1u) << "all recorded at the framework's own location";
  EXPECT_THAT([&] { (void)any.get(); },
              ThrowsMessage<vesk::FatalError>(HasSubstr("read of disposed Signal")));
}
