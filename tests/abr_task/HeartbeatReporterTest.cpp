/*
 * Drives HeartbeatReporter from a pushed switch record to the form body that reaches a
 * FakeAbrHost. Records go through a ReportHelper and an HttpAgent built over the host, and the
 * tests decode the recorded body back to JSON. The last constructor argument picks the mode: with
 * 0 each record is sent at once, otherwise records pushed between start and stop are collected and
 * sent together. The device and application values come from the shared global configuration,
 * which ScopedGlobalConfig sets for a test. The final test covers the separate log text of
 * VideoPlayInfo.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>
#include <string>

#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "VXABR/Reporter/HeartbeatReporter.h"
#include "VXABR/Reporter/ReportHelper.h"
#include "VXABR/VXAbrTask/VideoPlayInfo.h"
#include "abr_runtime/AbrTestSupport.h"
#include "abr_task/FakeAbrHost.h"
#include "support/TestEnv.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;
using abrtest::FixedClockAndZone;
using abrtest::ScopedGlobalConfig;

namespace {

constexpr int64_t kT0 = 1700000000000;

// The agent gets the host's address without owning it, so the host must outlive the reporter; the
// tests declare it first.
std::shared_ptr<ReportHelper> senderOver(FakeAbrHost& host) {
  return std::make_shared<ReportHelper>(
      std::make_shared<HttpNetWorkerT<HttpAgent>>(std::make_shared<HttpAgent>(&host)));
}

// Leaves occur_time unset: the expected payload shows it filled from the clock.
std::shared_ptr<HeartbeatModel::Content> switchRecord(const std::string& message) {
  auto rec = std::make_shared<HeartbeatModel::Content>();
  rec->task_hash = "0123ABCD+0";
  rec->algorithm_name = "bola";
  rec->from_quality = 3;
  rec->to_quality = 4;
  rec->code = 0;
  rec->message = message;
  rec->from_defLevel = 0;
  rec->to_defLevel = 1;
  return rec;
}

// The JSON text of a form body "data=<encoded text>".
std::string decodedPayload(const std::string& body) {
  EXPECT_EQ(body.rfind("data=", 0), 0u);
  QByteArray encoded = QByteArray::fromStdString(body.substr(5));
  // Must come before the percent decoding. A real plus travels as %2B, so replacing afterwards
  // would also turn the one in "0123ABCD+0" into a space.
  encoded.replace('+', ' ');
  return QByteArray::fromPercentEncoding(encoded).toStdString();
}

}  // namespace

TEST(HeartbeatReporterTest, ASwitchIsReportedAtOnceWithTheExactPayload) {
  FixedClockAndZone clock(kT0, "UTC");
  // Held by pointer so that the test can end this configuration halfway and put another in place.
  auto global = std::make_unique<ScopedGlobalConfig>(
      R"({"aver":"5.2.0","channel":"store","did":"dev-1","mf":"Acme","model":"X1","netType":7,"os":"linux",)"
      R"("osver":"6.1","src":3,"termid":"99","uuid":"u-1"})");
  FakeAbrHost host;
  host.completeAtOnce = true;
  // The -1 appears in the payload as $video_definition, and the 0 selects immediate sending.
  auto reporter = std::make_shared<HeartbeatReporter>(senderOver(host), "vid-9", -1, 0);
  reporter->setAbrTag("ftsA");

  reporter->pushRec(switchRecord("buffer 12s, \xE4\xB8\xAD"));

  auto requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, 1);
  EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].url, ReportHelper::reportUrl());
  EXPECT_NE(requests[0].url.find("/s.gif"), std::string::npos);
  // Checks the raw encoding once, since the decoded comparison below would also accept a body that
  // was escaped differently.
  EXPECT_EQ(requests[0].body.rfind("data=%7B%22%24app_version%22%3A%225.2.0%22%2C", 0), 0u);
  // The whole text is compared, so added, missing or reordered keys fail. termid fills both $lib
  // and $terminal_id, and netType 7 is written as a string. The message line is an ordinary
  // literal because \x escapes are not interpreted in raw ones.
  EXPECT_EQ(decodedPayload(requests[0].body),
            R"({"$app_version":"5.2.0","$channel":"store","$device_id":"dev-1","$event_name":"heartbeat",)"
            R"("$event_type":"vxabr","$lib":"99","$lib_version":"1.0.3","$manufacturer":"Acme","$model":"X1",)"
            R"("$network_type":"7","$os":"linux","$os_version":"6.1","$project":"pcdn","$terminal_id":"99",)"
            R"("$time":1700000000000,"$uuid":"u-1","$video_definition":-1,"abr_tag":"ftsA",)"
            R"("content":[{"algorithm_name":"bola","code":0,"from_defLevel":0,"from_quality":3,)"
            "\"message\":\"buffer 12s, \xE4\xB8\xAD\",\"occur_time\":1700000000000,"
            R"("task_hash":"0123ABCD+0","to_defLevel":1,"to_quality":4}],)"
            R"("datasource_suuid":"","filehash":"","idx":0,"lob":"","play_type":"","player_suuid":"","suuid":"",)"
            R"("swarmid":"","terminal_source":"unknow","video_id":"vid-9"})");

  // The next report counts on and carries the values set since.
  global.reset();
  // Built after the first one is gone, so the two scopes do not overlap. It has no netType, which
  // is why $network_type reads "unknown" below.
  ScopedGlobalConfig changed(R"({"aver":"5.3.0","src":2})");
  FixedClockAndZone::set(kT0 + 5);
  reporter->pushRec(switchRecord("second"));
  requests = host.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto second = nlohmann::json::parse(decodedPayload(requests[1].body));
  // idx starts at 0 and equals the number of reports made before this one.
  EXPECT_EQ(second["idx"], 1);
  EXPECT_EQ(second["$app_version"], "5.3.0");
  EXPECT_EQ(second["terminal_source"], "intl");
  EXPECT_EQ(second["$network_type"], "unknown");
  // The report is stamped no earlier than the record it carries.
  EXPECT_GE(second["$time"].get<uint64_t>(), second["content"][0]["occur_time"].get<uint64_t>());
  EXPECT_EQ(reporter->reportCount(), 2);
}

TEST(HeartbeatReporterTest, ARecordThatCannotBeWrittenIsNotSent) {
  AbrLogSink sink;
  FakeAbrHost host;
  auto reporter = std::make_shared<HeartbeatReporter>(senderOver(host), "vid-9", -1, 0);
  // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the JSON library refuses
  // to write the text.
  reporter->pushRec(switchRecord("bad \xC3("));
  reporter->pushRec(nullptr);
  // Immediate mode: the batch operations do nothing.
  reporter->start();
  reporter->forceTrigger();
  reporter->stop();
  EXPECT_TRUE(host.requests().empty());
  // Log lines must have arrived before they are counted; each of the two bad pushes leaves exactly
  // one.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("report payload toJson failed:").size(), 1u);
  EXPECT_EQ(sink.linesWith("[reporter] data empty, ignore!").size(), 1u);

  // Without a sender nothing is reported and the count stays.
  auto orphan = std::make_shared<HeartbeatReporter>(nullptr, "vid-9", -1, 0);
  orphan->pushRec(switchRecord("x"));
  EXPECT_EQ(orphan->reportCount(), 0);
  ASSERT_TRUE(sink.waitFor("fatal error, _helper is bullptr"));
}

TEST(HeartbeatReporterTest, TimingModeSendsWhatWasCollectedInOneReport) {
  FakeAbrHost host;
  host.completeAtOnce = true;
  // The interval is far longer than the test runs, so the reports seen here come from forceTrigger
  // and stop, not from the timer.
  auto reporter = std::make_shared<HeartbeatReporter>(senderOver(host), "vid-9", -1, 3600000);
  reporter->pushRec(switchRecord("before start"));  // no batch yet: dropped
  reporter->start();
  reporter->pushRec(switchRecord("one"));
  reporter->pushRec(switchRecord("two"));
  reporter->forceTrigger();
  ASSERT_EQ(host.requests().size(), 1u);
  const auto batch = nlohmann::json::parse(decodedPayload(host.requests()[0].body));
  ASSERT_EQ(batch["content"].size(), 2u);
  EXPECT_EQ(batch["content"][0]["message"], "one");
  EXPECT_EQ(batch["content"][1]["message"], "two");
  // The record dropped before start used up no index.
  EXPECT_EQ(batch["idx"], 0);

  reporter->pushRec(switchRecord("three"));
  reporter->stop();  // sends the last batch
  reporter->pushRec(switchRecord("after stop"));
  reporter->forceTrigger();
  // Still two: after stop a push is not collected and forceTrigger has nothing to send.
  ASSERT_EQ(host.requests().size(), 2u);
  const auto last = nlohmann::json::parse(decodedPayload(host.requests()[1].body));
  ASSERT_EQ(last["content"].size(), 1u);
  EXPECT_EQ(last["idx"], 1);
}

TEST(HeartbeatReporterTest, PlayInformationLogText) {
  VideoPlayInfo info;
  EXPECT_EQ(playInfoToJson(info),
            R"({"_cpn":0,"_currentQuality":-1,"_p2pType":0,"_playPoint":0,"_playSpeed":1.0,"_playStatus":0,)"
            R"("_playerBuffer":0,"_totalDuration":0})");
  info._currentQuality = 4;
  // 1.5 is exact in binary, so it prints as 1.5; a value such as 1.1f could show extra digits once
  // widened to double.
  info._playSpeed = 1.5f;
  info._playPoint = 61;
  info._totalDuration = 3600;
  info._playStatus = 1;
  info._playerBuffer = 24;
  EXPECT_EQ(playInfoToJson(info),
            R"({"_cpn":0,"_currentQuality":4,"_p2pType":0,"_playPoint":61,"_playSpeed":1.5,"_playStatus":1,)"
            R"("_playerBuffer":24,"_totalDuration":3600})");
}
