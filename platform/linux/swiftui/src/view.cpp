#include <vesk_platform_swiftui/view.hpp>

#include <algorithm>

namespace vesk_platform_swiftui {

View::~View() {
  for (View* child : subviews_) {
    child->superview_ = nullptr;
    child->release();
  }
}

void View::release() {
  if (--retains_ == 0) delete this;
}

void View::add_subview(View* child) {
  if (child == nullptr || child == this) return;
  child->retain();
  child->remove_from_superview();
  child->superview_ = this;
  subviews_.push_back(child);
}

void View::remove_from_superview() {
  View* parent = superview_;
  if (parent == nullptr) return;
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  superview_ = nullptr;
  release();
}

}  // namespace vesk_platform_swiftui
