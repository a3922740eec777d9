/*
 * Turns libcurl's result codes for easy options, share options and multi calls into Error values.
 * Each answer function returns an empty Error for the OK code; otherwise it joins the name of the
 * option or call with libcurl's own text, passed through LowerFirstWord so that it reads on within
 * the sentence.
 */
#include "vantlib/curl/curl_error.h"

#include <fmt/format.h>

#include <cctype>

#include "vantlib/base/ascii.h"

namespace vantlib::curl {
namespace {

// The character functions are undefined for negative values other than EOF, so a plain char is
// converted to unsigned char first.
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
// The apostrophe counts as part of a word, which keeps "Couldn't" whole.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '\''; }

std::string OptionName(CURLoption option) {
  // The lookup gives null for an id this libcurl does not know; the message then carries the
  // number.
  const curl_easyoption* known = curl_easy_option_by_id(option);
  return known != nullptr ? fmt::format("CURLOPT_{}", known->name)
                          : fmt::format("option {}", static_cast<int>(option));
}

std::string ShareOptionName(CURLSHoption option) {
  switch (option) {
    case CURLSHOPT_SHARE:
      return "CURLSHOPT_SHARE";
    case CURLSHOPT_UNSHARE:
      return "CURLSHOPT_UNSHARE";
    case CURLSHOPT_LOCKFUNC:
      return "CURLSHOPT_LOCKFUNC";
    case CURLSHOPT_UNLOCKFUNC:
      return "CURLSHOPT_UNLOCKFUNC";
    case CURLSHOPT_USERDATA:
      return "CURLSHOPT_USERDATA";
    default:
      return fmt::format("share option {}", static_cast<int>(option));
  }
}

}  // namespace

Error OptionAnswer(CURLoption option, CURLcode code) {
  if (code == CURLE_OK) return Error();
  return Error::New(
      fmt::format("libcurl refused {}: {}", OptionName(option), LowerFirstWord(curl_easy_strerror(code))));
}

Error ShareOptionAnswer(CURLSHoption option, CURLSHcode code) {
  if (code == CURLSHE_OK) return Error();
  return Error::New(
      fmt::format("libcurl refused {}: {}", ShareOptionName(option), LowerFirstWord(curl_share_strerror(code))));
}

Error MultiAnswer(std::string_view call, CURLMcode code) {
  if (code == CURLM_OK) return Error();
  return Error::New(fmt::format("{} failed: {}", call, LowerFirstWord(curl_multi_strerror(code))));
}

std::string LowerFirstWord(std::string text) {
  if (text.empty() || !IsUpper(text[0])) return text;
  size_t end = 1;
  while (end < text.size() && IsWordChar(text[end])) ++end;
  bool capitalised = true;
  for (size_t i = 1; i < end; ++i) {
    // A capital or a digit after the first letter marks a name: "SSL" fails at its second letter,
    // "X509" at the 5.
    if (!IsLower(text[i]) && text[i] != '\'') capitalised = false;
  }
  // A single capital letter is a word of its own only before a blank ("A libcurl function").
  if (end == 1) capitalised = text.size() == 1 || text[1] == ' ';
  if (capitalised) text[0] = ascii::ToLower(text[0]);
  return text;
}

}  // namespace vantlib::curl
