#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "vantlib/base/error.h"

// libcurl's answers as errors. Every option the library sets and every call of the multi
// interface goes through here, so that a setting libcurl refuses (a protocol restriction, a
// TLS minimum, "no proxy") fails its transfer instead of silently leaving out what it guards.
namespace vantlib::curl {

// libcurl's setters read their value as a long, a curl_off_t or a pointer; anything else
// (an int where a long is read) is undefined behaviour.
template <typename T>
inline constexpr bool kOptionValue =
    std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;

// What setting `option` answered: none for CURLE_OK, else an error that names the option
// ("libcurl refused CURLOPT_CAINFO: a libcurl function was given a bad argument").
Error OptionAnswer(CURLoption option, CURLcode code);
Error ShareOptionAnswer(CURLSHoption option, CURLSHcode code);

// What the multi call `call` ("curl_multi_perform") answered: none for CURLM_OK.
Error MultiAnswer(std::string_view call, CURLMcode code);

template <typename T>
Error SetOption(CURL* easy, CURLoption option, T value) {
  static_assert(kOptionValue<T>, "libcurl reads a long, a curl_off_t or a pointer");
  return OptionAnswer(option, curl_easy_setopt(easy, option, value));
}

template <typename T>
Error SetShareOption(CURLSH* share, CURLSHoption option, T value) {
  static_assert(kOptionValue<T>, "libcurl reads a long or a pointer");
  return ShareOptionAnswer(option, curl_share_setopt(share, option, value));
}

// Sets the options of one easy handle in turn and keeps the first refusal; once one was
// refused, the rest are left unset (the transfer is not to run).
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  template <typename T>
  Options& Set(CURLoption option, T value) {
    if (!err_) err_ = SetOption(easy_, option, value);
    return *this;
  }
  // The first of the errors of a step that is not a plain option (a hook's installation).
  Options& Add(const Error& err) {
    if (!err_) err_ = err;
    return *this;
  }

  CURL* easy() const { return easy_; }
  const Error& err() const { return err_; }

 private:
  CURL* easy_;
  Error err_;
};

// libcurl's error text as the start of a lower-case message: a capitalised first word is
// lowered ("Couldn't resolve" -> "couldn't resolve"); an acronym or a name with capitals
// inside ("SSL", "CONNECT", "OpenSSL", "X509") stays as it is.
std::string LowerFirstWord(std::string text);

}  // namespace vantlib::curl
