/*
 * Defines the constructors, destructors and assignments of the two host interfaces; the bodies are
 * empty because neither interface has data members to set, copy or release.
 */
#include "VXABR/Define/VXAbrDefine.h"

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
