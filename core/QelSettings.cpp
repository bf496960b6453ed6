/*
 * Keeps the settings as strings in one process-wide record whose fields, known-key test, loading
 * steps and accessors are all expanded from the QEL_SETTINGS list. Load reads the file's bytes and
 * passes them to LoadFromText, which fills a local record and publishes it as its last step.
 * Accessors return references into the published record, so Unload leaves them dangling and a
 * later load changes the text they refer to. No lock guards the record, so a load must not overlap
 * with reads on other threads.
 */
#include "core/QelSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/QelJson.h"
#include "platform/engine/Log.h"

namespace qel {

namespace {

struct Values {
#define QEL_SETTING_MEMBER(name, key, check, def) std::string name;
  QEL_SETTINGS(QEL_SETTING_MEMBER)
#undef QEL_SETTING_MEMBER
};

std::optional<Values>& Current() {
  static std::optional<Values> values;
  return values;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// An empty key leaves the key part out of the message, for errors that concern the whole file.
[[noreturn]] void Fail(std::string_view source, std::string_view key, std::string_view why) {
  std::string msg = "settings file " + Quoted(source);
  if (!key.empty()) msg += ", key " + Quoted(key);
  msg += ": ";
  msg += why;
  throw SettingsError(msg);
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool IsKnownKey(std::string_view k) {
#define QEL_SETTING_KNOWN(name, key, check, def) \
  if (k == key) return true;
  QEL_SETTINGS(QEL_SETTING_KNOWN)
#undef QEL_SETTING_KNOWN
  return false;
}

}  // namespace

std::string QelSettings::CheckValue(SettingCheck check, std::string_view value) {
  switch (check) {
    case SettingCheck::HttpsUrl: {
      constexpr std::string_view scheme = "https://";
      if (value.substr(0, scheme.size()) != scheme || value.size() == scheme.size())
        return "must be an https address (\"https://host...\")";
      if (value.back() == '/') return "must not end with \"/\"";
      // The cast keeps bytes from 0x80 up out of the blank test where char is signed, so non-ASCII
      // text passes here.
      for (char c : value)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return "must not contain blanks or control characters";
      return {};
    }
    case SettingCheck::Name: {
      if (value.empty() || value == "." || value == "..") return "must be a name of letters, digits, \".\", \"_\" or \"-\"";
      for (char c : value)
        if (!IsNameChar(c)) return "must be a name of letters, digits, \".\", \"_\" or \"-\"";
      return {};
    }
    case SettingCheck::Alnum18: {
      if (value.size() != 18) return "must be exactly 18 letters and digits";
      for (char c : value)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
          return "must be letters and digits only";
      return {};
    }
    case SettingCheck::Key16: {
      if (value.size() != 16) return "must be exactly 16 characters";
      // Non-ASCII bytes fail whether char is signed or not: they are negative and caught by the
      // first test, or at least 0x80 and caught by the second.
      for (char c : value)
        if (c <= ' ' || c >= 0x7f) return "must be printable ASCII characters without blanks";
      return {};
    }
    case SettingCheck::FilePath: {
      for (char c : value)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return "must not contain control characters";
      return {};
    }
    case SettingCheck::ByteCount: {
      // Eighteen digits give at most 999999999999999999, which still fits a signed 64-bit integer.
      if (value.empty() || value.size() > 18) return "must be a positive number of bytes";
      bool positive = false;
      // Leading zeros are allowed as long as some digit is not zero: "0010" passes, "000" does
      // not.
      for (char c : value) {
        if (c < '0' || c > '9') return "must be a positive number of bytes";
        positive = positive || c != '0';
      }
      if (!positive) return "must be a positive number of bytes";
      return {};
    }
    case SettingCheck::Lower10: {
      if (value.size() != 10) return "must be exactly 10 lowercase letters";
      for (char c : value)
        if (c < 'a' || c > 'z') return "must be lowercase letters a-z only";
      return {};
    }
  }
  return "unknown check";
}

void QelSettings::LoadFromText(std::string_view text, std::string_view source) {
  Json j;
  try {
    j = JsonParse(text);
  } catch (const JsonError& e) {
    Fail(source, {}, std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) Fail(source, {}, "must hold one JSON object");

  // Filled locally, so a failure at any key leaves the current settings as they were.
  Values v;
  auto take = [&](std::string& out, const char* key, SettingCheck check, const char* def) {
    const auto it = j.find(key);
    if (it == j.end()) {
      if (!def) Fail(source, key, "is missing (it has no default)");
      // A default skips CheckValue. Leaving out SERVER_TIME_A_BASE therefore gives an empty text,
      // while writing "" for it in the file fails the HttpsUrl check.
      out = def;
      return;
    }
    // Numbers must be quoted too: "1024" is accepted, a bare 1024 is not.
    if (!it->is_string()) Fail(source, key, std::string("must be a string, not ") + it->type_name());
    out = it->get<std::string>();
    if (auto why = CheckValue(check, out); !why.empty()) Fail(source, key, why);
  };
#define QEL_SETTING_TAKE(name, key, check, def) take(v.name, key, check, def);
  QEL_SETTINGS(QEL_SETTING_TAKE)
#undef QEL_SETTING_TAKE

  for (const auto& item : j.items())
    if (!IsKnownKey(item.key()))
      engine::Log::Warning("settings file " + Quoted(source) + ": unknown key " + Quoted(item.key()) + " ignored");
  Current() = std::move(v);
}

void QelSettings::Load(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail(path, {}, std::string("cannot be opened: ") + std::strerror(errno));
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) Fail(path, {}, std::string("cannot be read: ") + std::strerror(err));
  LoadFromText(text, path);
}

bool QelSettings::IsLoaded() { return Current().has_value(); }

void QelSettings::Unload() { Current().reset(); }

// The key must stay a string literal, since the message is joined from adjacent literals.
#define QEL_SETTING_DEFINE(name, key, check, def)                                              \
  const std::string& QelSettings::name() {                                                     \
    if (!Current()) throw SettingsError("setting \"" key "\" read before a settings file was loaded"); \
    return Current()->name;                                                                    \
  }
QEL_SETTINGS(QEL_SETTING_DEFINE)
#undef QEL_SETTING_DEFINE

}  // namespace qel
