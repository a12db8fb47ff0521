#pragma once
// The utility library's growable array: a standard vector with a virtual
// destructor, passed and returned by value between the libraries and programs.
#include <vector>

template <class T>
class VLVector : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  VLVector() = default;
  VLVector(const std::vector<T>& v) : std::vector<T>(v) {}
  VLVector(std::vector<T>&& v) : std::vector<T>(std::move(v)) {}
  virtual ~VLVector() = default;
  VLVector(const VLVector&) = default;
  VLVector(VLVector&&) noexcept = default;
  VLVector& operator=(const VLVector&) = default;
  VLVector& operator=(VLVector&&) noexcept = default;
};
