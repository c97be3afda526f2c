// Interface ids of the archive code: {23170F69-40C1-278A-0000-00gg00ii0000} for group gg and
// interface ii.

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"

namespace {

// The group lands in the fourth byte of Data4 and the id in the sixth, so archiveIid(0x06, 0x60)
// gives {23170F69-40C1-278A-0000-000600600000}.
constexpr IID archiveIid(BYTE group, BYTE id) { return IID{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}}; }

}  // namespace

// Plugin::load compares each id defined from here on with the plug-in's symbol of the same name,
// byte for byte, so one wrong digit makes it refuse the plug-in.
const IID IID_IProgress = archiveIid(0x00, 0x05);
const IID IID_ISequentialInStream = archiveIid(0x03, 0x01);
const IID IID_ISequentialOutStream = archiveIid(0x03, 0x02);
const IID IID_IInStream = archiveIid(0x03, 0x03);
const IID IID_IOutStream = archiveIid(0x03, 0x04);
const IID IID_IStreamGetSize = archiveIid(0x03, 0x06);
const IID IID_ICryptoGetTextPassword = archiveIid(0x05, 0x10);
const IID IID_ISetProperties = archiveIid(0x06, 0x03);
const IID IID_IArchiveOpenCallback = archiveIid(0x06, 0x10);
const IID IID_IArchiveExtractCallback = archiveIid(0x06, 0x20);
const IID IID_IInArchive = archiveIid(0x06, 0x60);
const IID IID_IArchiveUpdateCallback = archiveIid(0x06, 0x80);
const IID IID_IArchiveUpdateCallback2 = archiveIid(0x06, 0x82);
const IID IID_IArchiveUpdateCallbackFile = archiveIid(0x06, 0x83);
const IID IID_IOutArchive = archiveIid(0x06, 0xA0);
