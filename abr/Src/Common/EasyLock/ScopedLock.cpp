/*
 * Maps a lock kind to the matching pair of IMutex calls and remembers in m_locked whether there is
 * anything to release.
 */
#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

ScopedLock::ScopedLock(IMutex* mutex, Kind kind, int64_t timeoutMs) : m_mutex(mutex), m_kind(kind) {
  if (!m_mutex) return;
  switch (m_kind) {
    case Read: m_locked = m_mutex->tryLockRead(timeoutMs); break;
    case Write: m_locked = m_mutex->tryLockWrite(timeoutMs); break;
    default: m_locked = m_mutex->tryLock(timeoutMs); break;
  }
}

void ScopedLock::unlock() {
  // Also covers a null mutex, which leaves m_locked false.
  if (!m_locked) return;
  switch (m_kind) {
    case Read: m_mutex->unlockRead(); break;
    case Write: m_mutex->unlockWrite(); break;
    default: m_mutex->unlock(); break;
  }
  m_locked = false;
}

}  // namespace VXABR
