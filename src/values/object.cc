/*
 * Object's default description, the freeing of objects placed in blocks, and a describe that
 * accepts null.
 */
#include "values/object.h"

#include <cstdio>

namespace qr {

std::string Object::description() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "<Object %p>", static_cast<const void*>(this));
  return buf;
}

void Object::destroyInBlock() const noexcept {
  void* block = const_cast<Object*>(this);
  // Read before the destructor runs, as the flag lives inside the object being destroyed.
  bool fromRegion = regionBlock_;
  this->~Object();  // virtual: the whole object goes
  freeObjectBlock(block, fromRegion);
}

std::string describe(const Object* o) { return o ? o->description() : "(null)"; }

}  // namespace qr
