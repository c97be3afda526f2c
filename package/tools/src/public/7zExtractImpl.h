#pragma once
// The 7z extractor over the archive code's 7z handler. The handler announces each entry and
// delivers its bytes through the extractor's own I7zExtractCallBack face.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "I7zExtract.h"
#include "atl/atlstr.h"

class C7zExtractImpl final : public I7zExtract, public I7zExtractCallBack {
 public:
  // The most bytes one entry may hold in memory.
  static constexpr UInt32 kMaxHeldItemSize = 524288000;

  C7zExtractImpl() = default;
  C7zExtractImpl(const C7zExtractImpl&) = delete;
  C7zExtractImpl& operator=(const C7zExtractImpl&) = delete;

  HRESULT ExtractToFolder(const void* data, int size, LPCWSTR folder) override;
  HRESULT ExtractToMemory(const void* data, int size) override;
  HRESULT SaveToFolder(LPCWSTR folder) override;
  void Destroy() override;
  std::wstring GetFailedItem() override;

  HRESULT OpenItem(LPCWSTR path) override;
  HRESULT WriteItem(const void* data, UInt32 size) override;

  // The system's drivers folder, with a separator at its end; fixed on first use.
  static const CStringW& driversFolder();

 private:
  // One entry held in memory: its bytes as delivered, one chunk per write.
  struct HeldItem {
    CStringW path;
    UInt32 total = 0;
    std::list<std::vector<unsigned char>> chunks;
  };
  // Folder keys in the order of their UTF-16 code units.
  struct KeyLess {
    bool operator()(const CStringW& a, const CStringW& b) const;
  };
  enum Mode { kToFolder = 0, kToMemory = 1 };

  ~C7zExtractImpl() = default;

  HRESULT run(const void* data, int size);
  // Closes the open output file; with sysCopy, a ".sys" target is then copied to the drivers folder.
  void closeOutput(bool sysCopy);
  // Closes the open output file and deletes it (an entry whose data was bad).
  void discardOutput();
  void fileHeldItem();
  // Whether an existing part of the entry's target below the output folder is a link.
  bool linkInTarget(const CStringW& entry) const;
  // Puts the target; when it is in use, moves it aside or puts its replacement beside it.
  static bool replaceTarget(const CStringW& target, const std::function<bool(const CStringW&)>& put);
  static bool writeHeld(const CStringW& path, const HeldItem& item);

  CStringW m_outputFolder;
  CStringW m_currentEntry;
  CStringW m_failedEntry;
  int m_mode = kToFolder;
  HANDLE m_outputFile = INVALID_HANDLE_VALUE;
  CStringW m_outputPath;  // the file m_outputFile writes
  std::unique_ptr<HeldItem> m_currentHeld;
  std::map<CStringW, std::list<std::unique_ptr<HeldItem>>, KeyLess> m_held;
};
