/*
 * Checks the error texts built from libcurl's answers, and the first-refusal rule of Options. Some
 * cases set options on a real easy handle and so depend on what the linked libcurl accepts; others
 * pass result codes or plain strings straight to the functions, with no transfer or network
 * involved.
 */
#include "vantlib/curl/curl_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vantlib::curl {
namespace {

// The longest text libcurl takes for an option (its CURL_MAX_INPUT_LENGTH, not in its headers).
constexpr size_t kLongestOptionText = 8'000'000;

// Lets unique_ptr free the handle on every way out of a test, including a failed ASSERT.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Values this libcurl refuses, each named with its option and libcurl's reason.
TEST(CurlErrorTest, RefusedOptionsAreNamed) {
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  ASSERT_NE(easy, nullptr);
  // One character over the limit, so that the length alone gets the CURLOPT_CAINFO value refused.
  const std::string too_long(kLongestOptionText + 1, 'x');
  struct Case {
    Error err;
    const char* want;
  } cases[] = {
      {SetOption(easy.get(), CURLOPT_PROTOCOLS_STR, "http,gopherish"),
       "libcurl refused CURLOPT_PROTOCOLS_STR: unsupported protocol"},
      {SetOption(easy.get(), CURLOPT_SSLVERSION, long{CURL_SSLVERSION_LAST}),
       "libcurl refused CURLOPT_SSLVERSION: a libcurl function was given a bad argument"},
      {SetOption(easy.get(), CURLOPT_CAINFO, too_long.c_str()),
       "libcurl refused CURLOPT_CAINFO: a libcurl function was given a bad argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.message(), c.want);
  // Control case: the same option with supported protocols must give no error, so the refusal
  // above comes from the value.
  EXPECT_FALSE(SetOption(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https"));
}

// The first refusal stands, and what follows it is not set.
TEST(CurlErrorTest, OptionsKeepTheFirstRefusal) {
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  ASSERT_NE(easy, nullptr);
  Options options(easy.get());
  // The first Set is accepted and leaves the error empty; the second is refused and supplies the
  // error that must last.
  options.Set(CURLOPT_NOSIGNAL, 1L).Set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_LAST});
  static char marker = 'm';
  // Neither call may take effect now: Add must not replace the stored error, and Set must not
  // reach libcurl.
  options.Add(Error::New("not this one")).Set(CURLOPT_PRIVATE, static_cast<void*>(&marker));
  EXPECT_EQ(options.err().message(),
            "libcurl refused CURLOPT_SSLVERSION: a libcurl function was given a bad argument");
  void* kept = nullptr;
  ASSERT_EQ(curl_easy_getinfo(easy.get(), CURLINFO_PRIVATE, &kept), CURLE_OK);
  // CURLINFO_PRIVATE reads back what CURLOPT_PRIVATE stored. Null here shows that the pointer to
  // marker never reached the handle, which the error text alone could not prove.
  EXPECT_EQ(kept, nullptr);
}

// Codes are passed in directly, so no multi or share handle has to be brought into a failing
// state.
TEST(CurlErrorTest, FailedMultiCallsAndShareOptionsAreNamed) {
  EXPECT_FALSE(MultiAnswer("curl_multi_perform", CURLM_OK));
  EXPECT_EQ(MultiAnswer("curl_multi_add_handle", CURLM_BAD_EASY_HANDLE).message(),
            "curl_multi_add_handle failed: invalid easy handle");
  EXPECT_EQ(ShareOptionAnswer(CURLSHOPT_SHARE, CURLSHE_NOT_BUILT_IN).message(),
            "libcurl refused CURLSHOPT_SHARE: feature not enabled in this library");
}

// The texts cover each way the first word can end or disqualify itself. "Recv failure: Connection"
// keeps its later capital, "I/O" stays because a slash follows the single letter, and "S" is
// lowered because it is the whole text.
TEST(CurlErrorTest, OnlyACapitalisedFirstWordIsLowered) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Couldn't connect to server", "couldn't connect to server"},
      {"Failed to connect to 127.0.0.1 port 9", "failed to connect to 127.0.0.1 port 9"},
      {"Recv failure: Connection reset by peer", "recv failure: Connection reset by peer"},
      {"A libcurl function was given a bad argument", "a libcurl function was given a bad argument"},
      {"SSL certificate problem: unable to get local issuer certificate",
       "SSL certificate problem: unable to get local issuer certificate"},
      {"SSL connection timeout", "SSL connection timeout"},
      {"SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
       "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"CONNECT tunnel failed, response 403", "CONNECT tunnel failed, response 403"},
      {"OpenSSL SSL_connect: Connection reset by peer", "OpenSSL SSL_connect: Connection reset by peer"},
      {"X509 verification failed", "X509 verification failed"},
      {"I/O error", "I/O error"},
      {"HTTP/2 stream 1 was not closed cleanly", "HTTP/2 stream 1 was not closed cleanly"},
      {"already lower", "already lower"},
      {"", ""},
      {"S", "s"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerFirstWord(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vantlib::curl
