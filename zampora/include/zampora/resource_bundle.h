#pragma once

#include <string>

namespace zampora {

// The library's resource bundle, found by identifier. The resources themselves are a
// GResource bundle compiled into the composer; its resource path is derived from the
// identifier ("com.brennix.Zampora" -> "/com/brennix/Zampora").
struct ResourceBundle {
  std::string identifier;
  std::string resourcePath;
  bool operator==(const ResourceBundle&) const = default;
};

}  // namespace zampora
