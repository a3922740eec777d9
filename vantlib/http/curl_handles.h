#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// Owners of libcurl's handles, and its process-wide set-up.
namespace vantlib::http {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Appends `item` to `list`. False, and the list as it was, when memory ran out.
bool AppendTo(Slist& list, const std::string& item);

// curl_global_init, once per process, before the first handle is made (it is not
// thread-safe with older libcurls, so every user goes through here). False when it failed.
bool InitCurlOnce();

}  // namespace vantlib::http
