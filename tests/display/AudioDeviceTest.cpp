/*
 * Checks the JSON array of audio output devices that SystemUtil::ulmaGetOutDeviceList() returns.
 * The devices come either from a list set by the test or from ALSA card files written under the
 * test's root folder. Both the source and the forced enumerator result outlive a single test, so
 * the fixture puts them back afterwards. Failures surface as empty texts or an empty array, and
 * the tests count the log lines that go with them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "framework/utils/SystemUtil.h"
#include "support/LogCapture.h"
#include "vxplatform/testing/audio.h"
#include "win/objbase.h"

namespace {

class AudioDeviceTest : public vxtest::LoggedTest {
 protected:
  void TearDown() override {
    // A failure result left in place would turn the list of a later test into "[]".
    vxplatform::setAudioEnumeratorResult(S_OK);
    vxplatform::useMachineAudioOutputDevices();
    LoggedTest::TearDown();
  }
  // The folder is made first because opening a file does not create it. The text is complete on
  // disk once the function returns, since the file closes with its object. A failed assertion
  // leaves only this helper, not the calling test.
  void writeFile(const QString& name, const QByteArray& text) {
    QFile f(root() + "/asound/" + name);
    ASSERT_TRUE(QDir().mkpath(root() + "/asound"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

// An empty device list and a missing card folder give the same answer, and neither counts as an
// error worth logging.
TEST_F(AudioDeviceTest, NoDeviceGivesEmptyArray) {
  vxplatform::setAudioOutputDevices({});
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(), "[]");
  // A machine without ALSA cards.
  vxplatform::useMachineAudioOutputDevices((root() + "/no-asound").toStdString());
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(), "[]");
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(AudioDeviceTest, DevicesAsCompactJsonInOrder) {
  vxplatform::setAudioOutputDevices({
      {L"Speakers (Realtek(R) Audio)", L"{6B3A8A1C-0F5E-4E7B-9D2A-11AA22BB33CC}"},
      {L"扬声器 \"USB\"", L"{00000001-0002-0003-0405-060708090a0b}"},
  });
  // The GUID comes out in lower case whatever its input case, and "guid" precedes "name". Quotes
  // in a name are escaped and other scripts stay as UTF-8.
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(),
            QString::fromUtf8("[{\"guid\":\"{6b3a8a1c-0f5e-4e7b-9d2a-11aa22bb33cc}\",\"name\":\"Speakers (Realtek(R) Audio)\"},"
                              "{\"guid\":\"{00000001-0002-0003-0405-060708090a0b}\",\"name\":\"扬声器 \\\"USB\\\"\"}]"));
  EXPECT_TRUE(logLines().isEmpty());
}

// A bad id empties only the "guid" text; the device keeps its place and its name. The two ids fail
// with different codes, each logged once.
TEST_F(AudioDeviceTest, UnreadableDeviceIsListedWithEmptyTexts) {
  vxplatform::setAudioOutputDevices({{L"Headphones", L"not a guid"}, {L"", L""}});
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(),
            "[{\"guid\":\"\",\"name\":\"Headphones\"},{\"guid\":\"\",\"name\":\"\"}]");
  EXPECT_EQ(countLines("info", "UlmaGetAOutDeviceInfo", "CLSIDFromString Failed (0x800401f3)!"), 1);
  EXPECT_EQ(countLines("info", "UlmaGetAOutDeviceInfo", "CLSIDFromString Failed (0x80070057)!"), 1);
}

TEST_F(AudioDeviceTest, EnumeratorFailureGivesEmptyArray) {
  // With a device present, the empty array can only come from the failing enumerator.
  vxplatform::setAudioOutputDevices({{L"Speakers", L"{6b3a8a1c-0f5e-4e7b-9d2a-11aa22bb33cc}"}});
  vxplatform::setAudioEnumeratorResult(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(), "[]");
  EXPECT_EQ(countLines("info", "GetAOutDeviceEnumerator", "CoCreateInstance Failed (0x80040154)!"), 1);
}

// The return codes tell the apartment's state: S_OK means the thread was in none, S_FALSE that it
// was already in this one. In between, the list call meets a multithreaded apartment and logs
// 0x80010106, the refused change of mode, but still delivers.
TEST_F(AudioDeviceTest, LeavesTheThreadsApartmentAsFound) {
  vxplatform::setAudioOutputDevices({{L"Speakers", L"{6b3a8a1c-0f5e-4e7b-9d2a-11aa22bb33cc}"}});
  SystemUtil::ulmaGetOutDeviceList();
  // Not left in an apartment.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // In the multithreaded apartment the list still works and the thread stays there.
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(),
            "[{\"guid\":\"{6b3a8a1c-0f5e-4e7b-9d2a-11aa22bb33cc}\",\"name\":\"Speakers\"}]");
  EXPECT_EQ(countLines("info", "UlmaGetAOutDeviceNumber", "CoInitialize Failed (0x80010106)!"), 1);
  EXPECT_EQ(countLines("info", "UlmaGetAOutDeviceInfo", "CoInitialize already!"), 1);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // Two calls balance the two successful CoInitializeEx() calls, as S_FALSE counts as well.
  CoUninitialize();
  CoUninitialize();
}

TEST_F(AudioDeviceTest, CardsThatPlayFromAlsa) {
  writeFile("cards",
            " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
            "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
            " 1 [Mic            ]: USB-Audio - USB Microphone\n"
            "                      Generic USB Microphone at usb-0000:00:14.0-2, full speed\n"
            " 2 [NVidia         ]: HDA-Intel - HDA NVidia\n"
            "                      HDA NVidia at 0xf7080000 irq 17\n");
  // Card 1 has only a capture entry, so cards 0 and 2 remain. Their names are the part after " - "
  // in "cards".
  writeFile("pcm",
            "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
            "01-00: USB Audio : USB Audio : capture 1\n"
            "02-03: HDMI 0 : HDMI 0 : playback 1\n");
  vxplatform::useMachineAudioOutputDevices((root() + "/asound").toStdString());
  const QString text = SystemUtil::ulmaGetOutDeviceList();
  const QJsonArray list = QJsonDocument::fromJson(text.toUtf8()).array();
  // This has to stop the test on failure, because the checks below index both entries.
  ASSERT_EQ(list.size(), 2) << text.toStdString();
  EXPECT_EQ(list[0].toObject()["name"].toString(), "HDA Intel PCH");
  EXPECT_EQ(list[1].toObject()["name"].toString(), "HDA NVidia");
  const QRegularExpression braced("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
  for (const auto& d : list) EXPECT_TRUE(braced.match(d.toObject()["guid"].toString()).hasMatch()) << text.toStdString();
  EXPECT_NE(list[0].toObject()["guid"], list[1].toObject()["guid"]);
  // A card keeps its GUID.
  EXPECT_EQ(SystemUtil::ulmaGetOutDeviceList(), text);

  // Without the PCM list every card counts.
  QFile::remove(root() + "/asound/pcm");
  // Nothing now says that the microphone card cannot play, so it is listed too.
  EXPECT_EQ(QJsonDocument::fromJson(SystemUtil::ulmaGetOutDeviceList().toUtf8()).array().size(), 3);
}

}  // namespace
