// The wallpaper guide's answers read into their records: a used record reads the same as a fresh one wherever
// the parse replaces what it held, and the same text always reads the same.
#include "framework/vexo/wpGuide/WallPaperGuideData.h"
#include "fuzz/FuzzTarget.h"

namespace {

bool same(const WallPaperData& a, const WallPaperData& b) {
  return a.id == b.id && a.wallpaperId == b.wallpaperId && a.wallpaperUrl == b.wallpaperUrl &&
         a.wallpaperSort == b.wallpaperSort;
}

bool same(const WallPaperGuideVodTabItem& a, const WallPaperGuideVodTabItem& b) {
  if (a.id != b.id || a.tabName != b.tabName || a.videoPointTime != b.videoPointTime ||
      a.buttonTitle != b.buttonTitle || a.displayDuration != b.displayDuration ||
      a.promptToOpenApp != b.promptToOpenApp || a.tabDimension != b.tabDimension ||
      a.wallpapers.size() != b.wallpapers.size()) {
    return false;
  }
  for (int i = 0; i < a.wallpapers.size(); ++i) {
    if (!same(a.wallpapers[i], b.wallpapers[i])) return false;
  }
  return true;
}

bool sameTabs(const WallPaperGuideVodTabData& a, const WallPaperGuideVodTabData& b) {
  if (a.code != b.code || a.msg != b.msg || a.data.size() != b.data.size()) return false;
  for (int i = 0; i < a.data.size(); ++i) {
    if (!same(a.data[i], b.data[i])) return false;
  }
  return true;
}

bool sameConf(const WallPaperPreLoadConf& a, const WallPaperPreLoadConf& b) {
  return a.code == b.code && a.msg == b.msg && a.md5str == b.md5str && a.softName == b.softName &&
         a.softUrl == b.softUrl;
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray(R"({"code":200,"msg":"ok","data":[{"md5str":"AB","softName":"n","softUrl":"http://h/w.dll"}]})"),
      QByteArray(R"({"code":"200","msg":1.5e10,"data":[{"id":"t","tabName":2,"videoPointTime":"3",)"
                 R"("wallpapers":[{"id":1,"wallpaperId":"2","wallpaperUrl":"u","wallpaperSort":4.5},7]},null]})"),
      QByteArray(R"({"code":0,"data":{"allRuleNum":"0","mediaRuleNum":3000000000}})"),
      QByteArray(R"({"data":[]})"),
      QByteArray("[1,2]"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(vxfuzz::bytes(data, size));

  WallPaperGuideVodTabData freshTabs;
  const bool tabsRead = WallPaperGuideVodTabData::parse(text, &freshTabs);
  WallPaperGuideVodTabData again;
  VX_FUZZ_CHECK(WallPaperGuideVodTabData::parse(text, &again) == tabsRead);
  VX_FUZZ_CHECK(sameTabs(freshTabs, again));
  // A record that held tabs and spare texts reads the tabs alone anew.
  WallPaperGuideVodTabData used;
  used.spareText1 = "kept";
  used.data.append(WallPaperGuideVodTabItem());
  VX_FUZZ_CHECK(WallPaperGuideVodTabData::parse(text, &used) == tabsRead);
  VX_FUZZ_CHECK(used.spareText1 == "kept");
  if (tabsRead) VX_FUZZ_CHECK(sameTabs(freshTabs, used));

  WallPaperPreLoadConf freshConf;
  const bool confRead = WallPaperPreLoadConf::parse(text, &freshConf);
  WallPaperPreLoadConf conf;
  VX_FUZZ_CHECK(WallPaperPreLoadConf::parse(text, &conf) == confRead);
  VX_FUZZ_CHECK(sameConf(freshConf, conf));
  // Both answers share their head: code, msg and "data" as an array.
  VX_FUZZ_CHECK(confRead == tabsRead);
  if (confRead) VX_FUZZ_CHECK(freshConf.code == freshTabs.code && freshConf.msg == freshTabs.msg);
  return 0;
}
