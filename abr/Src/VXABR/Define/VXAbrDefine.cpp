#include "VXABR/Define/VXAbrDefine.h"

#include <cstdio>

namespace VXABR {

std::string InternalVideoDefDescr::toString() const {
  char key[128];
  std::snprintf(key, sizeof(key), "%d_%d", definition, defLevel);
  return key;
}

}  // namespace VXABR

namespace VXABR {

IVXAbrDelegate::IVXAbrDelegate() {}
IVXAbrDelegate::IVXAbrDelegate(const IVXAbrDelegate&) {}
IVXAbrDelegate::~IVXAbrDelegate() {}
IVXAbrDelegate& IVXAbrDelegate::operator=(const IVXAbrDelegate&) { return *this; }

IVXAbrTaskDelegate::IVXAbrTaskDelegate() {}
IVXAbrTaskDelegate::IVXAbrTaskDelegate(const IVXAbrTaskDelegate&) {}
IVXAbrTaskDelegate::~IVXAbrTaskDelegate() {}
IVXAbrTaskDelegate& IVXAbrTaskDelegate::operator=(const IVXAbrTaskDelegate&) { return *this; }

}  // namespace VXABR
