#pragma once
// The records and interfaces that the library shares with its host. The host is built against
// the same declarations, so the layout of each record is fixed (checked below for a 64-bit target),
// and everything declared here is exported or defined here: a host can link all of it.

#include <cstddef>
#include <cstdint>

// What the library exports to its host; everything else stays inside it.
#if defined(_WIN32)
#define VXABR_EXPORT __declspec(dllexport)
#else
#define VXABR_EXPORT __attribute__((visibility("default")))
#endif

namespace VXABR {

// The completion the host calls once a request has ended, on any thread: the request id it was
// given, 0 for success or the host's error number, and the response text (null counts as empty).
using HttpCompletion = void (*)(uint64_t reqId, int32_t errCode, const char* response);

// Exceptions: the host's operations below should not throw. One that throws anyway is caught
// where the library called it: the library logs it once at error level ("host <operation> threw:
// <message>"; not for onLog, whose line is simply lost) and carries on: a request whose
// onHttpRequest threw ends as failed with the error -1, a switch whose onSwitchQuality threw is
// not made again. No exception ever leaves a function of the library, the C functions included.

// Implemented by the host and handed to the library's initialisation.
class VXABR_EXPORT IVXAbrDelegate {
 public:
  IVXAbrDelegate();
  IVXAbrDelegate(const IVXAbrDelegate&);
  virtual ~IVXAbrDelegate();
  IVXAbrDelegate& operator=(const IVXAbrDelegate&);

  // One finished log line: level 0 to 4, the tag and the whole line (valid during the call only).
  virtual void onLog(int32_t level, const char* tag, const char* line) = 0;
  // One HTTP request performed by the host; the texts and the body are valid during the call only.
  // The host calls completion with reqId when the request has ended (also before returning).
  virtual void onHttpRequest(uint64_t reqId, int32_t method, const char* contentType, const char* url,
                             const char* body, uint64_t bodyLen, HttpCompletion completion) = 0;
};

struct InternalVideoDefDescr;

// Implemented by the host, one per task: told which quality to switch to.
class VXABR_EXPORT IVXAbrTaskDelegate {
 public:
  IVXAbrTaskDelegate();
  IVXAbrTaskDelegate(const IVXAbrTaskDelegate&);
  virtual ~IVXAbrTaskDelegate();
  IVXAbrTaskDelegate& operator=(const IVXAbrTaskDelegate&);

  // taskId (32 characters) and the quality of the task's list to switch to; both stay valid while
  // the task exists.
  virtual void onSwitchQuality(const char* taskId, const InternalVideoDefDescr* quality) = 0;
};

// The description of one video the host starts to play, read once while the task is made. A text
// whose pointer is null or whose length is 0 is absent; texts need no terminating NUL.
struct TaskPayload {
  IVXAbrTaskDelegate* taskDelegate;  // not owned; must outlive the task
  char vid[64];                      // NUL-terminated within the 64 bytes
  const char* videoSourcesJson;
  uint32_t videoSourcesJsonLen;
  const char* abrConfigJson;
  uint32_t abrConfigJsonLen;
  const char* extraVideoSourcesJson;  // a second video-sources text, appended to the first
  uint32_t extraVideoSourcesJsonLen;
};

// One quality of a task. The switch notification hands the host a pointer to it.
struct InternalVideoDefDescr {
  int32_t definition;
  int32_t filebitrate;  // kbit/s
  int32_t needPay;
  int32_t index;  // position in the task's list, 0 for the highest bitrate
  int32_t defLevel;
};

// One downloaded media segment; the member names are the keys of its JSON form.
struct SegmentDownloadInfo {
  int32_t _def;
  int32_t _seq;
  uint64_t _partSize;        // bytes received in _totalElapsed
  uint64_t _totalSize;       // bytes
  uint64_t _startTimestamp;  // ms since 1970
  uint32_t _firstByteElapsed;  // ms
  uint32_t _totalElapsed;      // ms
  int32_t _provider;
  int32_t _defLevel;
};

// What a setProperty call sets. value points at the first type named, value2 at the second.
enum PropertyID : int32_t {
  PropQualityChanged = 1,  // int32 definition; int32 definition level or null for any
  PropPlaySpeed = 2,       // float
  PropPlayStatus = 3,      // int32 status; int32 buffering type (3, 4) or seek target (5, 6), null for 0
  PropPlayPosition = 4,    // int32
  PropVideoDuration = 5,   // int32 seconds
  PropPlayerBuffer = 6,    // int32
  PropExtraBuffer = 7,     // int32
};

static_assert(sizeof(void*) != 8 || sizeof(TaskPayload) == 120, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, vid) == 8, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, videoSourcesJson) == 72, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, videoSourcesJsonLen) == 80, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, abrConfigJson) == 88, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, abrConfigJsonLen) == 96, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, extraVideoSourcesJson) == 104, "TaskPayload layout");
static_assert(sizeof(void*) != 8 || offsetof(TaskPayload, extraVideoSourcesJsonLen) == 112, "TaskPayload layout");

static_assert(sizeof(SegmentDownloadInfo) == 48, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _seq) == 4, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _partSize) == 8, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _totalSize) == 16, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _startTimestamp) == 24, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _firstByteElapsed) == 32, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _totalElapsed) == 36, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _provider) == 40, "SegmentDownloadInfo layout");
static_assert(offsetof(SegmentDownloadInfo, _defLevel) == 44, "SegmentDownloadInfo layout");

static_assert(sizeof(InternalVideoDefDescr) == 20, "InternalVideoDefDescr layout");
static_assert(offsetof(InternalVideoDefDescr, filebitrate) == 4, "InternalVideoDefDescr layout");
static_assert(offsetof(InternalVideoDefDescr, needPay) == 8, "InternalVideoDefDescr layout");
static_assert(offsetof(InternalVideoDefDescr, index) == 12, "InternalVideoDefDescr layout");
static_assert(offsetof(InternalVideoDefDescr, defLevel) == 16, "InternalVideoDefDescr layout");

}  // namespace VXABR
