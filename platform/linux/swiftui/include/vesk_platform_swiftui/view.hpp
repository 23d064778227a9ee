// The views of the bridge: a minimal reference-counted native view with a superview, and the
// hosting view that shows a provider's type-erased view description. Main thread only.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace vesk_platform_swiftui {

class Provider;

// A type-erased view description, as a provider's `body` returns it.
struct AnyView {
  std::any content;
};

// The view that shows nothing.
struct EmptyView {
  friend bool operator==(const EmptyView&, const EmptyView&) = default;
};

// A line of text in a colour, padded by the same amount on every edge.
struct TextView {
  std::string text;
  std::string color;
  double padding = 0;
  friend bool operator==(const TextView&, const TextView&) = default;
};

// A native view. It starts with one retain, owned by whoever made it; a superview holds one
// retain on each subview. `release` deletes the view at zero.
class View {
 public:
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  void retain() { ++retains_; }
  void release();
  int retain_count() const { return retains_; }

  View* superview() const { return superview_; }
  const std::vector<View*>& subviews() const { return subviews_; }
  // Retains the child and moves it here from any previous superview.
  void add_subview(View* child);
  // Takes the view out of its superview, which releases it.
  void remove_from_superview();

 protected:
  virtual ~View();

 private:
  int retains_ = 1;
  View* superview_ = nullptr;
  std::vector<View*> subviews_;
};

// The hosting view of the bridge: shows a root view description and carries its provider.
class HostingView : public View {
 public:
  explicit HostingView(AnyView root) : root_(std::move(root)) {}

  const AnyView& root_view() const { return root_; }
  void set_root_view(AnyView root) { root_ = std::move(root); }

  // The provider associated with the view; it lives as long as the view.
  const std::shared_ptr<Provider>& provider() const { return provider_; }
  void set_provider(std::shared_ptr<Provider> provider) { provider_ = std::move(provider); }

 private:
  AnyView root_;
  std::shared_ptr<Provider> provider_;
};

}  // namespace vesk_platform_swiftui
