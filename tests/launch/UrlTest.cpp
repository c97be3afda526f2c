/*
 * Table-driven checks of two URL helpers, each row giving the input and the exact text expected
 * back.
 */
#include <gtest/gtest.h>

#include "framework/utils/CommonUtil.h"

// User info, port, path, query and fragment are dropped and the host is lowercased. Text without a
// scheme comes back unchanged, and an IPv6 host loses its brackets.
TEST(UrlRewrite, ExtractSchemeAndHost) {
  const struct {
    const char* url;
    const char* want;
  } rows[] = {
      {"https://user:pw@Example.com:8443/a/b?q=1#f", "https://example.com"},
      {"example.com/path", "example.com/path"},
      {"", ""},
      {"http://[::1]:80/", "http://::1"},
  };
  for (const auto& r : rows) EXPECT_EQ(CommonUtil::extractSchemeAndHost(r.url), QString::fromUtf8(r.want)) << r.url;
}

// Scheme, user info and host come from the base, path, query and fragment from the URL. An empty
// URL or base leaves the URL as it was, and %20 comes out as a blank.
TEST(UrlRewrite, ReplaceUrlComponents) {
  const struct {
    const char* url;
    const char* base;
    const char* want;
  } rows[] = {
      // The URL keeps its port when it moves onto the base.
      {"http://a.com:8080/x/y?q=1#f", "https://b.com:9090", "https://b.com:8080/x/y?q=1#f"},
      {"http://a.com:8080/x/y?q=1#f", "https://b.com:0", "https://b.com:8080/x/y?q=1#f"},
      // Without a port of its own it takes the base's.
      {"http://a.com/x", "https://b.com:9090/ignored?z=1", "https://b.com:9090/x"},
      {"http://a.com/x", "https://b.com", "https://b.com/x"},
      {"http://a.com/p%20q", "https://u:p@b.com", "https://u:p@b.com/p q"},
      {"", "https://b.com", ""},
      {"http://a.com/x", "", "http://a.com/x"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(CommonUtil::replaceUrlComponents(r.url, r.base), QString::fromUtf8(r.want)) << r.url << " onto " << r.base;
}
