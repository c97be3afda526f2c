#pragma once
// HTTP statuses that the request code acts on, and the codes of our own that a result carries in
// RequestTask::httpStatusCode in place of an HTTP status.

namespace NetworkStatus {

constexpr int kOk = 200;
constexpr int kPartialContent = 206;
constexpr int kMovedPermanently = 301;
constexpr int kFound = 302;
constexpr int kFirstClientError = 400;
// A failure the manager delivers at once, without trying the URLs still pending.
constexpr int kNoRetry = 466;

constexpr int kFtpRequestRefused = 1000;  // a Post, Delete or Head on an ftp URL
constexpr int kTimeLimit = 1001;          // the attempt's time limit ran out
constexpr int kLocalFileFailed = 1003;    // the local file of a download could not be prepared
constexpr int kInvalidUrl = 1004;         // a multi-part download's URL is not valid
constexpr int kNoContentLength = 1005;    // a multi-part download learnt no size
constexpr int kPartNotStarted = 1006;     // a part of a multi-part download did not start
constexpr int kMultiPartResult = 1007;    // the result of a multi-part download, success or failure

// 200 to 299.
constexpr bool isSuccess(int status) { return status >= 200 && status <= 299; }
// 301 or 302: the redirects that the request kinds follow.
constexpr bool isRedirect(int status) { return status == kMovedPermanently || status == kFound; }

}  // namespace NetworkStatus
