#include "views/url_loader.h"

#include <curl/curl.h>

#include <mutex>
#include <thread>

namespace zampora {
namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const std::size_t bytes = size * count;
  if (out->size() + bytes > URLLoader::kMaxBytes) return 0;  // aborts the transfer
  out->insert(out->end(), data, data + bytes);
  return bytes;
}

}  // namespace

DownloadResult URLLoader::fetch(const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  DownloadResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "Could not start a download of " + url;
    return result;
  }
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // A server must not be able to send us to a local file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBytes));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.data);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  if (code != CURLE_OK) {
    result.error = std::string("Download of ") + url +
                   " failed: " + (message[0] ? message : curl_easy_strerror(code));
    result.data.clear();
  }
  curl_easy_cleanup(curl);
  return result;
}

void URLLoader::download(const std::string& url, Completion completion) {
  std::thread([url, completion = std::move(completion)] { completion(fetch(url)); }).detach();
}

}  // namespace zampora
