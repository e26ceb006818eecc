#pragma once
// The class library's root class: object lists and event handlers of the
// program hold TObject pointers; an owning list deletes through this base.

namespace duzudora {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace duzudora
