/*
 * Builds, as strings, the script snippets the screen runs on its page. Text values go inside
 * single-quoted literals through escapeForStringLiteral, which decodes the input as UTF-8 and
 * escapes quotes, backslashes, line breaks and control characters. pageText first turns passage
 * text into the page's markup for line breaks. Numbers go through decimalText, so each one reads
 * as a script number. The query helpers only return expression text; running them and reading the
 * answers is left to the caller.
 */
#include "screen/script_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zampora::script {
namespace {

// Decodes one UTF-8 sequence at `i`; gives U+FFFD and advances one byte on a bad one.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  // Each range of lead bytes sets how many continuation bytes must follow. cont() also checks the
  // end of the string, so a sequence cut short falls through to U+FFFD.
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead bytes C0 and C1 are excluded because they could only give overlong two-byte forms of
  // ASCII.
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    const char32_t cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1);
    i += 2;
    return cp;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    const char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Rejects overlong three-byte forms and UTF-16 surrogates. For example, ED A0 80 decodes to
    // 0xD800 and so becomes U+FFFD.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    const char32_t cp =
        (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    // Lead bytes up to F4, together with this range check, keep code points at or below U+10FFFF.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  // Moving on by a single byte lets the scan pick up again at the next byte.
  ++i;
  return 0xFFFD;
}

// Encodes only values that nextCodePoint produced, so surrogates never reach it.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string quoted(std::string_view value) { return "'" + escapeForStringLiteral(value) + "'"; }

std::string call2(std::string_view function, std::string_view a, std::string_view b) {
  return std::string(function) + "(" + quoted(a) + ", " + quoted(b) + ");";
}

}  // namespace

std::string escapeForStringLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    switch (cp) {
      case U'\\':
        out += "\\\\";
        break;
      case U'\'':
        out += "\\'";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      // U+2028 and U+2029 end a line inside older script string literals, so they are written as
      // escapes.
      case 0x2028:
        out += "\\u2028";
        break;
      case 0x2029:
        out += "\\u2029";
        break;
      default:
        // Other control characters become two-digit hex escapes, so 0x1B becomes \x1B.
        if (cp < 0x20 || cp == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
          out += buf;
        } else {
          appendUTF8(out, cp);
        }
    }
  }
  return out;
}

std::string pageText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte. Newlines become <br>, tabs are dropped and single quotes become a
  // character reference, all before any quoting.
  for (char c : text) {
    if (c == '\n') {
      out += "<br>";
    } else if (c == '\t') {
      continue;
    } else if (c == '\'') {
      out += "&#39";
    } else {
      out += c;
    }
  }
  return out;
}

std::string decimalText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  const double magnitude = std::fabs(value);
  // Plain digits for everyday magnitudes, exponent form for the very small and large.
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
  const auto result =
      plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
            : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string text(buf, result.ptr);
  // A whole number in fixed form has no point, so .0 is added: 3 gives 3.0.
  if (plain && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string reset(std::string_view text, std::string_view reference) {
  // pageText runs before quoting, so a newline reaches the page as <br> rather than as an escaped
  // \n.
  return "reset(" + quoted(pageText(text)) + ", " + quoted(pageText(reference)) +
         "); wordsWrapped = false;";
}

std::string setStyleText(std::string_view p, std::string_view v) {
  return call2("setStyleText", p, v);
}
std::string setStyleReference(std::string_view p, std::string_view v) {
  return call2("setStyleReference", p, v);
}
std::string setStyleDiv(std::string_view p, std::string_view v) {
  return call2("setStyleDiv", p, v);
}
std::string setBodyStyle(std::string_view p, std::string_view v) {
  return call2("setBodyStyle", p, v);
}

std::string wrapWordsInSpans() { return "wrapWordsInSpans();"; }

std::string colorWordAtPoint(double x, double y, std::string_view color) {
  return "colorWordAtPoint(" + decimalText(x) + ", " + decimalText(y) + ", " + quoted(color) + ");";
}

std::string colorWordAtIndex(std::int64_t index, std::string_view color) {
  // Indexes go through to_string rather than decimalText, so they never carry .0.
  return "colorWordAtIndex(" + std::to_string(index) + ", " + quoted(color) + ");";
}

std::string setWordCase(std::int64_t index, bool toUpper) {
  return "setWordCase(" + std::to_string(index) + (toUpper ? ", 'upper');" : ", 'lower');");
}

std::string divHeightQuery() { return "document.getElementById('all').clientHeight"; }
std::string bodyWidthQuery() { return "document.body.clientWidth"; }
std::string fontsReadyQuery() {
  // Reading offsetHeight forces a layout first. The comma operator then makes the value the
  // fonts-ready promise, or 1 where document.fonts is absent.
  return "document.body.offsetHeight, document.fonts ? document.fonts.ready.then(function () "
         "{ return 1; }) : 1";
}
std::string hideText() { return "document.documentElement.style.visibility = 'hidden';"; }
std::string showText() { return "document.documentElement.style.visibility = '';"; }
std::string afterNextPaintQuery() {
  // With two nested frame callbacks, the promise resolves only after the next frame has been
  // painted.
  return "new Promise(function (done) { requestAnimationFrame(function () { "
         "requestAnimationFrame(function () { done(1); }); }); })";
}
std::string styleStateQuery() { return "zmpStyleState()"; }
std::string snapshotQuery() { return "zmpSnapshot()"; }
std::string restoreSnapshot(std::string_view snapshot) {
  // The snapshot text is escaped like any other value, never pasted in as script.
  return "zmpRestore(" + quoted(snapshot) + ");";
}

}  // namespace zampora::script
