#pragma once
// The utility library's two-dimensional container: a grid of values kept row
// by row (element (row, col) is cols * row + col), with bounds-checked access.
#include <cstddef>
#include <vector>

#include "platform/wintypes.h"
#include "vcore/vlvector.h"

template <class T>
class VLMatrix {
 public:
  DWORD GetRows() const { return rows_; }
  DWORD GetCols() const { return cols_; }
  std::size_t size() const { return items_.size(); }

  // Null for a cell outside the grid.
  T* At(DWORD row, DWORD col) { return row < rows_ && col < cols_ ? &items_[std::size_t(cols_) * row + col] : nullptr; }
  const T* At(DWORD row, DWORD col) const { return const_cast<VLMatrix*>(this)->At(row, col); }

  // Keeps every cell that lies inside the new size at its (row, col); new
  // cells get copies of `fill`.
  void Resize(DWORD rows, DWORD cols, const T& fill) {
    VLVector<T> next;
    next.reserve(std::size_t(rows) * cols);
    for (DWORD r = 0; r < rows; ++r)
      for (DWORD c = 0; c < cols; ++c)
        next.push_back(r < rows_ && c < cols_ ? items_[std::size_t(cols_) * r + c] : fill);
    Replace(std::move(next), rows, cols);
  }

  // Inserts one row before `at` (at <= rows); a row of copies of `fill`.
  void InsertRow(DWORD at, const T& fill) {
    items_.insert(items_.begin() + std::ptrdiff_t(std::size_t(cols_) * at), cols_, fill);
    ++rows_;
  }
  void DeleteRow(DWORD at) {
    auto first = items_.begin() + std::ptrdiff_t(std::size_t(cols_) * at);
    items_.erase(first, first + cols_);
    --rows_;
  }
  // Inserts one column before `at` (at <= cols) in every row.
  void InsertColumn(DWORD at, const T& fill) {
    VLVector<T> next;
    next.reserve(std::size_t(rows_) * (cols_ + 1));
    for (DWORD r = 0; r < rows_; ++r)
      for (DWORD c = 0; c <= cols_; ++c) {
        if (c == at) next.push_back(fill);
        if (c < cols_) next.push_back(items_[std::size_t(cols_) * r + c]);
      }
    Replace(std::move(next), rows_, cols_ + 1);
  }
  void DeleteColumn(DWORD at) {
    VLVector<T> next;
    next.reserve(std::size_t(rows_) * (cols_ - 1));
    for (DWORD r = 0; r < rows_; ++r)
      for (DWORD c = 0; c < cols_; ++c)
        if (c != at) next.push_back(items_[std::size_t(cols_) * r + c]);
    Replace(std::move(next), rows_, cols_ - 1);
  }

  VLVector<T>& items() { return items_; }
  const VLVector<T>& items() const { return items_; }

 private:
  void Replace(VLVector<T>&& next, DWORD rows, DWORD cols) {
    items_ = std::move(next);
    rows_ = rows;
    cols_ = cols;
    if (rows_ == 0 || cols_ == 0) items_.clear();
  }

  VLVector<T> items_;
  DWORD rows_ = 0;
  DWORD cols_ = 0;
};
