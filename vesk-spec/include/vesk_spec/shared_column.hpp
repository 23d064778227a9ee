// A list of values whose copies share one storage until one of them is changed: a record that
// carries long per-row lists (a menu's rows) can be kept by its sender and handed to a back end
// without copying the lists. Reads go through the list; a change copies it first when shared.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vesk_spec {

template <typename T>
class SharedColumn {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedColumn() = default;
  SharedColumn(std::vector<T> values)  // NOLINT(google-explicit-constructor): a list converts
      : values_(values.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(values))) {}
  SharedColumn(std::initializer_list<T> values) : SharedColumn(std::vector<T>(values)) {}

  // The values; an empty column reads as an empty list.
  const std::vector<T>& values() const { return values_ ? *values_ : no_values(); }
  operator const std::vector<T>&() const { return values(); }  // NOLINT: reads as the list

  std::size_t size() const { return values_ ? values_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*values_)[i]; }
  const T& front() const { return values_->front(); }
  const T& back() const { return values_->back(); }
  const_iterator begin() const { return values().begin(); }
  const_iterator end() const { return values().end(); }

  // The list to change in place; copied first when another column shares it.
  std::vector<T>& edit() {
    if (!values_) {
      values_ = std::make_shared<std::vector<T>>();
    } else if (values_.use_count() > 1) {
      values_ = std::make_shared<std::vector<T>>(*values_);
    }
    // Every storage is made as a changeable list; held by this column alone it may change.
    return const_cast<std::vector<T>&>(*values_);
  }
  void push_back(T value) { edit().push_back(std::move(value)); }

  // Whether both columns read from one storage (then they are equal without comparing).
  bool shares(const SharedColumn& other) const { return values_ == other.values_; }

  friend bool operator==(const SharedColumn& a, const SharedColumn& b) {
    return a.values_ == b.values_ || a.values() == b.values();
  }

 private:
  static const std::vector<T>& no_values() {
    static const std::vector<T> none;
    return none;
  }

  std::shared_ptr<const std::vector<T>> values_;
};

}  // namespace vesk_spec
