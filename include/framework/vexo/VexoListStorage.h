#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <string>

#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/base/OwnerGate.h"
#include "framework/storage/StorageBase.h"
#include "framework/utils/FileUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/VexoRecordList.h"

// A key-value store that keeps one list of records as JSON text under the key "list", in the
// file that the traits name in the client's "dat" folder: the list lives in memory under one
// recursive lock, every change rewrites the whole text, and `init` queues the load of the stored
// list on the task threads. Every list operation takes the lock through lockList(), which first
// runs a load that is still queued, so a change made right after `init` never works on a list
// that lacks the stored records.
//
// The queued load runs on a task thread and works on the whole store, so a store must not be
// torn down under it: the destructor of every store derived from this one first calls
// closeLoadGate(), before any of its parts is destroyed.
template <class Traits>
class VexoListStorage : public StorageBase {
 public:
  using Record = typename Traits::Record;
  using List = VexoRecordList<Traits>;

  VexoListStorage() : m_loadGate(this) {}

  ~VexoListStorage() override { closeLoadGate(); }

  VexoListStorage(const VexoListStorage&) = delete;
  VexoListStorage& operator=(const VexoListStorage&) = delete;

  // Opens the file and queues the load of the list; a second call does nothing.
  void init() override {
    initListStorage([this]() {
      logAs(&Log::log_info, "init", Traits::kLoadName);
      auto lock = lockList();
      if (!appendStoredList() && Traits::kLogBadText) logAs(&Log::log_error, Traits::kLoadName, "doc error");
    });
  }

 protected:
  QString getXmlStorageDir() override { return datFolder(); }
  QString getXmlStorageFileName() override { return QString::fromLatin1(Traits::kFileName); }

  // Opens the file and queues `load` (run under the list lock, once); later calls do nothing,
  // so the one store of a file can be started by each of its users.
  void initListStorage(std::function<void()> load) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bInitStarted) return;
    m_bInitStarted = true;
    StorageBase::init();
    m_pendingLoad = std::move(load);
    MThreadManager::getInstance()->addBackgroundTask(
        [gate = m_loadGate]() { gate.enter([](VexoListStorage& store) { store.lockList(); }); });
  }

  // Waits for a load running on the task threads; a load still queued then finds no store and
  // does nothing. Later calls do nothing.
  void closeLoadGate() { m_loadGate.close(); }

  // Takes the list lock; a load that is still queued runs first, on this thread.
  std::unique_lock<std::recursive_mutex> lockList() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_pendingLoad) {
      std::function<void()> load = std::move(m_pendingLoad);
      m_pendingLoad = nullptr;
      load();
    }
    return lock;
  }

  // The list; only with the lock of lockList() held.
  List& list() { return m_list; }

  // Reads the stored text into the list; false when it is not a JSON array. Load step only.
  bool appendStoredList() { return m_list.appendFromText(getValue(QStringLiteral("list"), QString())); }

  // Rewrites the stored text from the list; with the lock held, so texts are stored in the
  // order of the changes.
  void storeList() { setValue(QStringLiteral("list"), m_list.toText()); }

  // The "dat" folder of the client data folder, created when missing; empty when the data
  // folder is not known.
  static QString datFolder() {
    QString path;
    if (!VexoAppUtil::getAppDataPath(path)) return QString();
    path += QStringLiteral("dat/");
    FileUtil::createDir(path);
    return path;
  }

 private:
  using LogLevel = void (Log::*)(const char*, const char*, int, const char*, ...);

  // Writes `text` as the store's own method `method` ("Store::method") would.
  static void logAs(LogLevel level, const char* method, const char* text) {
    const std::string name = std::string(Traits::kStoreName) + "::" + method;
    (Log::getInstance().*level)(__FILE__, name.c_str(), __LINE__, "%s", text);
  }

  std::recursive_mutex m_mutex;
  List m_list;
  std::function<void()> m_pendingLoad;
  bool m_bInitStarted = false;
  OwnerGate<VexoListStorage> m_loadGate;
};
