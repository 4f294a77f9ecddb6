/*
 * Wraps standard strings and vectors by value, counts references inside the object itself, and
 * stores callables inline. A framework object is made as a RefCountedObject<T>, which supplies the
 * count that RefCountInterface declares, and scoped_refptr drives that count through AddRef and
 * Release as it is copied, assigned and destroyed. The count starts at zero, so a new object
 * belongs in a scoped_refptr at once. fixed_size_function stands apart from these: three function
 * pointers remember how to call, copy and destroy whatever type sits in its buffer.
 */
#pragma once
// Basic value and ownership types that cross the media framework boundary:
// owning strings and arrays, the intrusive reference count and its pointer,
// and a callable wrapper of fixed size.
// Thread ownership: the value types belong to whichever thread holds them;
// reference counts are atomic, so a counted object may be released on any thread.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace portable {

// Owning text; value semantics.
class string {
 public:
  string() = default;
  // A null pointer becomes empty text, because building a std::string from null is undefined.
  string(const char* text) : value_(text ? text : "") {}
  string(const char* text, size_t length) : value_(text ? std::string(text, length) : std::string()) {}
  string(const std::string& text) : value_(text) {}
  string(std::string&& text) : value_(std::move(text)) {}

  // The pointer stays valid until this string is changed or destroyed.
  const char* c_string() const { return value_.c_str(); }
  const char* c_str() const { return value_.c_str(); }
  size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  std::string std_string() const { return value_; }
  operator std::string() const { return value_; }

  friend bool operator==(const string& a, const string& b) { return a.value_ == b.value_; }
  friend bool operator==(const string& a, const char* b) { return a.value_ == (b ? b : ""); }

 private:
  std::string value_;
};

// Owning array; value semantics.
template <typename T>
class vector {
 public:
  vector() = default;
  vector(const std::vector<T>& items) : items_(items) {}
  vector(std::vector<T>&& items) : items_(std::move(items)) {}
  vector(std::initializer_list<T> items) : items_(items) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<T> std_vector() const { return items_; }

 private:
  std::vector<T> items_;
};

}  // namespace portable

namespace libwebrtc {

// Every framework object derives from this; it is deleted when its last reference goes.
class RefCountInterface {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

 protected:
  // Protected, so that holders cannot delete through this interface and have to call Release.
  virtual ~RefCountInterface() = default;
};

// Implements the count for a framework class T.
template <typename T>
class RefCountedObject : public T {
 public:
  template <typename... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  int AddRef() const override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int Release() const override {
    // fetch_sub returns the count before the decrement, so an old value of 1 gives 0 here and the
    // object goes. Acquire-release order makes writes by threads that released earlier visible to
    // the one running the destructor; AddRef needs no such ordering.
    int left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int> count_{0};
};

// Holds one reference while set; empty until set.
template <typename T>
class scoped_refptr {
 public:
  using element_type = T;

  scoped_refptr() = default;
  scoped_refptr(std::nullptr_t) {}
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.ptr_) {}
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}
  scoped_refptr(scoped_refptr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  // Takes the new reference before dropping the old one. Assigning an object to its own sole
  // holder thus counts 1, 2, 1; the other order would reach 0 and delete it. ptr_ is switched
  // before Release, so a destructor that reaches back to this pointer finds the new value.
  scoped_refptr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  scoped_refptr& operator=(const scoped_refptr& other) { return *this = other.ptr_; }
  scoped_refptr& operator=(scoped_refptr&& other) noexcept {
    // Without this test a self-move would null ptr_ and then release the reference it held.
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  // The cast selects the T* overload, which releases the old object; a bare nullptr would call
  // this operator again.
  scoped_refptr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void release_ref() { *this = nullptr; }

  friend bool operator==(const scoped_refptr& a, const scoped_refptr& b) { return a.ptr_ == b.ptr_; }
  friend bool operator==(const scoped_refptr& a, std::nullptr_t) { return a.ptr_ == nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A callable kept inline in a fixed buffer: no allocation, copyable, empty by default.
template <typename Signature, size_t Capacity = 64>
class fixed_size_function;

template <typename R, typename... Args, size_t Capacity>
class fixed_size_function<R(Args...), Capacity> {
 public:
  fixed_size_function() = default;
  fixed_size_function(std::nullptr_t) {}

  // The condition keeps a non-const fixed_size_function from matching here, where it would be
  // wrapped inside another one instead of copied.
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, fixed_size_function>>>
  fixed_size_function(F&& f) {
    using Fn = std::decay_t<F>;
    // Size is checked at build time: with 8-byte pointers and the default 64, a lambda capturing
    // eight pointers just fits and a ninth stops the build.
    static_assert(sizeof(Fn) <= Capacity, "callable too large for fixed_size_function");
    static_assert(alignof(Fn) <= alignof(std::max_align_t), "callable alignment unsupported");
    static_assert(std::is_copy_constructible_v<Fn>, "callable must be copyable");
    new (storage_) Fn(std::forward<F>(f));
    invoke_ = [](void* s, Args... args) -> R { return (*static_cast<Fn*>(s))(std::forward<Args>(args)...); };
    copy_ = [](void* dst, const void* src) { new (dst) Fn(*static_cast<const Fn*>(src)); };
    destroy_ = [](void* s) { static_cast<Fn*>(s)->~Fn(); };
  }

  // Declaring the copy operations suppresses the implicit moves, so a move copies and the source
  // keeps its callable.
  fixed_size_function(const fixed_size_function& other) { assign(other); }
  fixed_size_function& operator=(const fixed_size_function& other) {
    if (this != &other) {
      reset();
      assign(other);
    }
    return *this;
  }
  ~fixed_size_function() { reset(); }

  explicit operator bool() const { return invoke_ != nullptr; }
  // Precondition: a callable is set, since invoke_ is null otherwise; test with operator bool
  // first. The const_cast lets a callable with mutable state run through a const wrapper.
  R operator()(Args... args) const {
    return invoke_(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
  }

 private:
  // Expects an empty buffer: it constructs over storage_ without destroying what was there, hence
  // the reset() before it in operator=.
  void assign(const fixed_size_function& other) {
    if (other.invoke_) {
      other.copy_(storage_, other.storage_);
      invoke_ = other.invoke_;
      copy_ = other.copy_;
      destroy_ = other.destroy_;
    }
  }
  void reset() {
    if (destroy_) destroy_(storage_);
    invoke_ = nullptr;
    copy_ = nullptr;
    destroy_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[Capacity] = {};
  R (*invoke_)(void*, Args...) = nullptr;
  void (*copy_)(void*, const void*) = nullptr;
  void (*destroy_)(void*) = nullptr;
};

}  // namespace libwebrtc
