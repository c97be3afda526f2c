#pragma once
// The 7z extractor over the archive code's 7z handler. The handler announces each entry and
// delivers its bytes through the extractor's own I7zExtractCallBack face.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "7zFolderFiles.h"
#include "7zOutputWriter.h"
#include "7zip/IStream.h"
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
  HRESULT ExtractFileToFolder(LPCWSTR archive, LPCWSTR folder) override;
  std::string GetFailureCause() override;

  HRESULT OpenItem(LPCWSTR path) override;
  HRESULT WriteItem(const void* data, UInt32 size) override;

  // The system's drivers folder, with a separator at its end; fixed on first use.
  static const CStringW& driversFolder();

  // Tests only: called with each entry's path as it is announced, before it is opened.
  void SetEntryHookForTest(std::function<void(const std::wstring&)> hook) { m_entryHook = std::move(hook); }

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

  // Opens the archive on in (taken over) and hands every entry to this object.
  HRESULT run(IInStream* in);
  // run into the output folder, completing or discarding the last entry.
  HRESULT toFolder(IInStream* in, LPCWSTR folder);
  // Forgets the folders looked at: a new run looks again.
  void forgetFolders();
  // Makes sure that the folder below the output folder (parts joined by '\\' or '/'; empty: the
  // output folder) and every folder on its way are folders of their own, not links, making those
  // that are missing.
  bool prepareFolders(const CStringW& relative);
  // The open folder below the output folder: each part opened below the one before without
  // following a link (made when missing) and kept open while the next entries lie below it, so
  // that a part swapped for a link after the check is never written through. -1 when it cannot be.
  int folderAt(const CStringW& relative);
  // Whether the entry's target stays within the system's limits on a path and a name.
  bool withinPathLimits(const CStringW& entry);
  // Opens the output of a file entry: the target itself when nothing lies there yet, else a new
  // file beside it that takes the target's place once complete. False for an unsafe entry, a link
  // or a file on the way, or a target that is a folder or a link.
  bool openOutput(const CStringW& entry, DWORD access, DWORD share);
  // Closes the complete output and puts it in its target's place; with sysCopy, a ".sys" target
  // is then copied to the drivers folder. False (the failed entry named) when it cannot be put.
  bool finishOutput(bool sysCopy);
  // Closes the output of an entry that is not complete and deletes it: the target stays as it was.
  void discardOutput();
  void fileHeldItem();
  // Renames the complete file over the target; when the target is in use, moves it aside or
  // leaves the file beside it to take its place at the next start. A folder is never moved.
  static bool placeOver(const CStringW& complete, const CStringW& target);
  // Writes the held bytes into the open file.
  static bool writeHeld(int fd, const HeldItem& item);
  // Puts the held bytes at path through a new file beside it.
  static bool putHeld(const CStringW& path, const HeldItem& item);

  CStringW m_outputFolder;
  CStringW m_currentEntry;
  CStringW m_failedEntry;
  int m_mode = kToFolder;
  std::string m_failureCause;  // why the run failed, where it is known
  int m_outputFd = -1;
  int m_outputToken = -1;    // the hold on a target written in place (a stop signal removes it)
  folderfiles::Fd m_outputFolderFd;  // the folder of m_outputPath
  C7zOutputWriter m_writer;  // writes m_outputFd's bytes while the next ones are decoded
  CStringW m_outputPath;     // the file m_outputFd writes: the target or a new file beside it
  CStringW m_targetPath;
  folderfiles::Fd m_rootFd;  // the output folder, open during a run
  std::vector<std::pair<std::string, folderfiles::Fd>> m_chain;  // the open folders of the last entry
  bool m_outputFolderMade = false;
  std::function<void(const std::wstring&)> m_entryHook;
  std::unique_ptr<HeldItem> m_currentHeld;
  std::map<CStringW, std::list<std::unique_ptr<HeldItem>>, KeyLess> m_held;
};
