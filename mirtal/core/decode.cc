#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mirtal.h"

namespace mirtal {

std::optional<std::string> readFileLimited(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;

  // Devices and pipes have no trustworthy size: read until the limit is passed.
  std::string bytes;
  bytes.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() > limit) return std::nullopt;
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > limit) return std::nullopt;
  }
  bytes.resize(used);
  return bytes;
}

namespace {

// Reading the message needs no algorithm implementation, yet decoding the
// signer's certificate makes OpenSSL decode its public key, which loads and
// sets up the whole default provider: most of a run's time. A library
// context holding only the null provider leaves such keys undecoded (which
// certificates tolerate) and nothing here uses them. Made once per process.
OSSL_LIB_CTX* decodingContext() {
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (c != nullptr && OSSL_PROVIDER_load(c, "null") == nullptr) {
      OSSL_LIB_CTX_free(c);
      c = nullptr;  // fall back to the default context
    }
    return c;
  }();
  return context;
}

}  // namespace

std::optional<std::string> cmsContent(std::string_view der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i takes its library context from the object it decodes into; on failure
  // it frees that object and clears the pointer.
  CMS_ContentInfo* into = CMS_ContentInfo_new_ex(decodingContext(), nullptr);
  if (into == nullptr) return std::nullopt;
  CMS_ContentInfo* decoded = d2i_CMS_ContentInfo(&into, &p, static_cast<long>(der.size()));
  if (decoded == nullptr) CMS_ContentInfo_free(into);
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(decoded,
                                                                        &CMS_ContentInfo_free);
  // A failed decode leaves its reasons on the thread's error queue; nobody
  // reads them here, so drop them rather than let them pile up.
  ERR_clear_error();
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return std::nullopt;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  if (content == nullptr || *content == nullptr) return std::nullopt;
  const unsigned char* data = ASN1_STRING_get0_data(*content);
  int length = ASN1_STRING_length(*content);
  if (length < 0 || (length > 0 && data == nullptr)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

bool isUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

namespace {

std::size_t countContainerOpenings(std::string_view region) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = region.find('<', at)) != std::string_view::npos; ++at) {
    std::string_view rest = region.substr(at + 1);
    if (rest.starts_with("dict") || rest.starts_with("array")) ++count;
  }
  return count;
}

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Checks that the elements of an XML text nest at most `limit` deep. The
// property-list parser recurses once per level and has no limit of its own, so
// this runs first. Whatever this scan skips (comments, CDATA, declarations,
// quoted attribute values) still counts every container opening found in it,
// so a parser that reads those regions differently cannot go deeper than the
// limit either.
bool nestingWithin(std::string_view text, int limit) {
  std::size_t hidden = 0;
  int depth = 0;
  auto skipTo = [&](std::size_t from, std::string_view end, std::size_t& next) {
    std::size_t at = text.find(end, from);
    if (at == std::string_view::npos) return false;
    hidden += countContainerOpenings(text.substr(from, at - from));
    next = at + end.size();
    return true;
  };
  auto over = [&] {
    return static_cast<std::size_t>(depth) + hidden > static_cast<std::size_t>(limit);
  };

  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      if (!skipTo(i + 4, "-->", i)) return false;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skipTo(i + 9, "]]>", i)) return false;
    } else if (rest.starts_with("<?")) {
      if (!skipTo(i + 2, "?>", i)) return false;
    } else if (rest.starts_with("<!")) {
      // A declaration such as DOCTYPE, possibly with an internal subset.
      std::size_t j = i + 2;
      int brackets = 0;
      char quote = 0;
      for (; j < text.size(); ++j) {
        char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          break;
        }
      }
      if (j >= text.size()) return false;
      hidden += countContainerOpenings(text.substr(i + 2, j - i - 2));
      i = j + 1;
    } else if (rest.starts_with("</")) {
      if (depth == 0) return false;
      std::size_t j = text.find('>', i);
      if (j == std::string_view::npos) return false;
      --depth;
      i = j + 1;
    } else {
      if (rest.size() < 2 || !isNameStart(rest[1])) return false;
      std::size_t j = i + 1;
      char quote = 0;
      std::size_t quoteStart = 0;
      for (; j < text.size(); ++j) {
        char c = text[j];
        if (quote) {
          if (c == quote) {
            hidden += countContainerOpenings(text.substr(quoteStart, j - quoteStart));
            quote = 0;
          }
        } else if (c == '"' || c == '\'') {
          quote = c;
          quoteStart = j + 1;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= text.size()) return false;
      if (text[j - 1] != '/') ++depth;
      i = j + 1;
    }
    if (over()) return false;
  }
  return true;
}

}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view text) {
  if (text.size() > UINT32_MAX || text.find('\0') != std::string_view::npos) return std::nullopt;
  // XML allows a byte-order mark in front; the parser does not.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  if (!nestingWithin(text, kMaxNesting)) return std::nullopt;
  plist_t root = nullptr;
  plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &root);
  if (root == nullptr) return std::nullopt;
  return PropertyList(root);
}

std::optional<Profile> decodeProfile(std::string_view fileBytes) {
  std::optional<std::string> content = cmsContent(fileBytes);
  if (!content || !isUtf8(*content)) return std::nullopt;
  std::optional<PropertyList> plist = PropertyList::parse(*content);
  if (!plist) return std::nullopt;
  return Profile{std::move(*content), std::move(*plist)};
}

}  // namespace mirtal
