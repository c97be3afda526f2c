/*
 * Checks how GlobalConfig takes its members from JSON text and from setters, and what it logs on
 * the way. The first test applies each text to a fresh object and compares all members as one
 * string, so partly applied input is visible. The second collects log lines in an AbrLogSink and
 * then looks at the process-wide instance.
 */
#include <gtest/gtest.h>

#include <string>

#include "VXABR/Config/GlobalConfig.h"
#include "abr_runtime/AbrTestSupport.h"

using namespace VXABR;
using abrtest::AbrLogSink;

namespace {

// Every member as one text, for comparing whole configurations.
std::string dump(GlobalConfig& c) {
  return "uuid=" + c.get_uuid() + " termid=" + c.get_termid() + " did=" + c.get_did() + " aver=" + c.get_aver() +
         " appid=" + c.get_appid() + " mf=" + c.get_mf() + " model=" + c.get_model() + " os=" + c.get_os() +
         " osver=" + c.get_osver() + " channel=" + c.get_channel() + " src=" + std::to_string(c.get_src()) +
         " vip=" + std::to_string(c.get_vip()) + " net=" + std::to_string(c.get_networkType());
}

// The state before any input: src starts at 1, the other numbers at 0 and the strings empty.
const char kFresh[] = "uuid= termid= did= aver= appid= mf= model= os= osver= channel= src=1 vip=0 net=0";

}  // namespace

// The JSON library keeps object members sorted by key, so the order in the text does not matter. A
// failure keeps what was applied before it: with a number for uuid, appid, did, src and termid are
// already set, while vip sorts after uuid and stays 0.
TEST(GlobalConfigTest, JsonFormAppliesKnownMembersInKeyOrder) {
  struct Row {
    const char* name;
    const char* text;
    // 0 also covers ignored input, such as an array or a netType of the wrong kind; -1 means the
    // text did not parse or a string member had another type.
    int result;
    const char* after;
  };
  // An unsigned value too large for the member wraps: 4000000000 - 4294967296 gives the vip of
  // -294967296.
  const Row rows[] = {
      {"every member",
       R"({"uuid":"u1","termid":"7","did":"d1","aver":"2.1","appid":"ap","mf":"acme","model":"m9","os":"linux",)"
       R"("osver":"6.1","channel":"ch","src":2,"vip":3,"netType":1})",
       0, "uuid=u1 termid=7 did=d1 aver=2.1 appid=ap mf=acme model=m9 os=linux osver=6.1 channel=ch src=2 vip=3 net=1"},
      {"netType as a string is skipped", R"({"netType":"wifi","did":"d2","vip":1})", 0,
       "uuid= termid= did=d2 aver= appid= mf= model= os= osver= channel= src=1 vip=1 net=0"},
      {"numbers other than integers are skipped", R"({"src":2.5,"vip":true,"netType":null,"os":"x"})", 0,
       "uuid= termid= did= aver= appid= mf= model= os=x osver= channel= src=1 vip=0 net=0"},
      {"unsigned integer", R"({"vip":4000000000})", 0,
       "uuid= termid= did= aver= appid= mf= model= os= osver= channel= src=1 vip=-294967296 net=0"},
      {"a number for uuid stops at uuid", R"({"vip":3,"uuid":5,"termid":"9","src":2,"did":"d3","appid":"a3"})", -1,
       "uuid= termid=9 did=d3 aver= appid=a3 mf= model= os= osver= channel= src=2 vip=0 net=0"},
      {"null for a string key", R"({"did":null,"aver":"1"})", -1,
       "uuid= termid= did= aver=1 appid= mf= model= os= osver= channel= src=1 vip=0 net=0"},
      {"unknown key ignored", R"({"color":"red","mf":"m"})", 0,
       "uuid= termid= did= aver= appid= mf=m model= os= osver= channel= src=1 vip=0 net=0"},
      {"an array changes nothing", R"([{"did":"x"}])", 0, kFresh},
      {"a number changes nothing", "12", 0, kFresh},
      {"not JSON", R"({"did":"x",)", -1, kFresh},
      {"empty text", "", -1, kFresh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GlobalConfig config;
    EXPECT_EQ(dump(config), kFresh);
    EXPECT_EQ(config.applyJson(row.text), row.result);
    EXPECT_EQ(dump(config), row.after);
  }
}

TEST(GlobalConfigTest, SettersLogEveryCallAndFailuresAreLogged) {
  AbrLogSink sink;
  GlobalConfig config;
  // A null pointer has its own result, distinct from the -1 for bad text.
  EXPECT_EQ(config.applyJson(nullptr), -12);
  config.set_did("abc");
  config.set_did("abc");
  config.set_networkType(5);
  EXPECT_EQ(config.applyJson(R"({"uuid":1})"), -1);
  // Waits for the last line the calls above produce before the counts below are taken. It also
  // guarantees that failure[0] exists.
  ASSERT_TRUE(sink.waitFor("invalid global config json, e:"));
  EXPECT_EQ(sink.linesWith("> setGlobalConfig:nullptr").size(), 1u);
  // Setting the same value again is logged again; there is no check for a change.
  EXPECT_EQ(sink.linesWith("> set_did=abc").size(), 2u);
  EXPECT_EQ(sink.linesWith("> set_networkType=5").size(), 1u);
  EXPECT_EQ(sink.linesWith("> setGlobalConfig:{\"uuid\":1}").size(), 1u);
  const auto failure = sink.linesWith("invalid global config json, e:");
  EXPECT_NE(failure[0].find("type must be string, but is number!!!"), std::string::npos) << failure[0];

  // One instance for the process.
  EXPECT_EQ(GlobalConfig::shared().get(), GlobalConfig::shared().get());
  // Needed beside the comparison above, which two null pointers would also pass.
  EXPECT_NE(GlobalConfig::shared(), nullptr);
}
