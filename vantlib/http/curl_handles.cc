#include "vantlib/http/curl_handles.h"

namespace vantlib::http {

bool AppendTo(Slist& list, const std::string& item) {
  curl_slist* grown = curl_slist_append(list.get(), item.c_str());
  if (!grown) return false;
  (void)list.release();  // the same list, grown in place
  list.reset(grown);
  return true;
}

bool InitCurlOnce() {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialized;
}

}  // namespace vantlib::http
