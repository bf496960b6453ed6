#include "platform/save/SaveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/engine/JsonDepth.h"
#include "platform/engine/Log.h"
#include "platform/save/AtomicFile.h"
#include "platform/save/SaveCipher.h"

namespace qel::save {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string Where(const std::string& path) { return "save file " + Quoted(path) + ": "; }

// The type name of a record tag (before its first ","), spelled one way:
// without blanks, with "::" between namespaces and types whether the writer
// used "::", "." or "+". A tag that differs only in its module, or in how the
// writer spelled the name, is the same type.
std::string NormalisedTypeName(std::string_view tag) {
  const std::string_view name = tag.substr(0, tag.find(','));
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == ' ' || c == '\t') continue;
    if (c == '.' || c == '+')
      out += "::";
    else
      out += c;
  }
  if (out.starts_with("::")) out.erase(0, 2);
  return out;
}

bool IsRecordTag(std::string_view tag) { return tag.find(',') != std::string_view::npos; }

bool TagMatches(std::string_view stored, std::string_view wanted) {
  if (stored == wanted) return true;
  return IsRecordTag(stored) && IsRecordTag(wanted) && NormalisedTypeName(stored) == NormalisedTypeName(wanted);
}

Json ParseDocument(std::string_view text, const std::string& path) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
  // No build writes a document this deep; it is damage, and the value could
  // not be handled without deep recursion.
  if (!engine::JsonTextWithinDepth(text))
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is nested deeper than " +
                                                std::to_string(engine::kJsonMaxDepth) + " levels");
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's own message may quote the text near the fault, which is
    // the player's data; only the place is reported.
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is not JSON (fault at byte " +
                                                std::to_string(e.byte) + "; wrong password or damaged file)");
  } catch (const Json::exception&) {
    // A number the parser cannot hold, for one: damage like any other.
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is not a readable JSON document");
  }
  if (!doc.is_object()) throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is not a JSON object");
  return doc;
}

void Indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level), '\t'); }

void Format(const Json& j, int level, std::string& out) {
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& item : j.items()) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, level + 1);
      out += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
      out += " : ";
      Format(item.value(), level + 1, out);
    }
    out += "\n";
    Indent(out, level);
    out += "}";
  } else if (j.is_array() && !j.empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& element : j) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, level + 1);
      Format(element, level + 1, out);
    }
    out += "\n";
    Indent(out, level);
    out += "]";
  } else {
    out += j.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

}  // namespace

std::int32_t SaveValue<std::int32_t>::FromJson(const Json& j) {
  if (!j.is_number_integer()) throw std::invalid_argument("expected an integer, got " + std::string(j.type_name()));
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::out_of_range("integer outside the 32-bit range");
    return static_cast<std::int32_t>(v);
  }
  const auto v = j.get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw std::out_of_range("integer outside the 32-bit range");
  return static_cast<std::int32_t>(v);
}

std::int64_t SaveValue<std::int64_t>::FromJson(const Json& j) {
  if (!j.is_number_integer()) throw std::invalid_argument("expected an integer, got " + std::string(j.type_name()));
  if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    throw std::out_of_range("integer outside the 64-bit range");
  return j.get<std::int64_t>();
}

float SaveValue<float>::FromJson(const Json& j) {
  if (!j.is_number()) throw std::invalid_argument("expected a number, got " + std::string(j.type_name()));
  return j.get<float>();
}

double SaveValue<double>::FromJson(const Json& j) {
  if (!j.is_number()) throw std::invalid_argument("expected a number, got " + std::string(j.type_name()));
  return j.get<double>();
}

std::string SaveFile::FormatText(const Json& document) {
  std::string out;
  try {
    Format(document, 0, out);
  } catch (const Json::type_error&) {
    throw SaveError(SaveErrorKind::WrongType, "a text to be saved is not valid UTF-8");
  }
  return out;
}

std::optional<Json> SaveFile::ReadDocument(const std::string& path, const SaveSettings& settings) {
  auto bytes = ReadWholeFile(path);
  if (!bytes && RestoreBackup(path)) bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return DocumentFromBytes(*bytes, settings, path);
}

Json SaveFile::DocumentFromBytes(std::span<const std::uint8_t> bytes, const SaveSettings& settings,
                                 const std::string& path) {
  if (settings.encryption == SaveEncryption::Aes) return ParseDocument(SaveCipher::Open(bytes, settings.password, path), path);
  return ParseDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

bool SaveFile::RestoreBackup(const std::string& path) {
  // A write that moved the old file aside ("<path>.tmp.bak") before moving the
  // new one in, and was killed between the two, leaves only the backup. It is
  // the player's last whole save: put it back before anything reads or writes.
  // Only a plain file is taken (a symlink is not followed), and only when there
  // is no save file, so a real save is never replaced by an old backup.
  const std::string backup = path + ".tmp.bak";
  struct stat st {};
  if (::lstat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::rename(backup.c_str(), path.c_str()) != 0)
    throw SaveError(SaveErrorKind::Io, "cannot restore " + Quoted(path) + " from " + Quoted(backup) + ": " +
                                           std::strerror(errno));
  engine::Log::Warning(Where(path) + "missing; restored from the backup left by an interrupted write");
  return true;
}

void SaveFile::WriteDocument(const std::string& path, const Json& document, const SaveSettings& settings) {
  if (!document.is_object()) throw SaveError(SaveErrorKind::WrongType, Where(path) + "a save document is an object");
  if (!engine::JsonValueWithinDepth(document))
    throw SaveError(SaveErrorKind::WrongType, Where(path) + "a value to be saved is nested deeper than " +
                                                  std::to_string(engine::kJsonMaxDepth) + " levels");
  const std::string text = FormatText(document);
  if (settings.encryption == SaveEncryption::Aes) {
    WriteFileAtomically(path, SaveCipher::Seal(text, settings.password));
  } else {
    WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
}

void SaveFile::PutEntry(std::string_view key, Json entry, const std::string& path, const SaveSettings& settings) {
  // The old content must be read whole before anything is written: a file
  // that cannot be read stops the write here and stays as it is.
  Json doc = ReadDocument(path, settings).value_or(Json::object());
  Json& slot = doc[std::string(key)];
  KeepUnknownMembers(slot, entry);
  slot = std::move(entry);
  WriteDocument(path, doc, settings);
}

void SaveFile::KeepUnknownMembers(const Json& stored, Json& entry) {
  // A record stored by another build may carry fields this build does not
  // know (a newer version of the type, another spelling of its tag). Reading
  // ignores them; writing keeps them, so saving here loses nothing.
  const auto tag = entry.find("__type");
  if (tag == entry.end() || !tag->is_string() || !IsRecordTag(tag->get_ref<const std::string&>())) return;
  Json& value = entry["value"];
  if (!value.is_object() || !stored.is_object()) return;
  const auto storedTag = stored.find("__type");
  if (storedTag != stored.end() && (!storedTag->is_string() || !IsRecordTag(storedTag->get_ref<const std::string&>())))
    return;
  const auto storedValue = stored.find("value");
  if (storedValue == stored.end() || !storedValue->is_object()) return;
  for (const auto& item : storedValue->items())
    if (!value.contains(item.key())) value[item.key()] = item.value();
}

std::optional<Json> SaveFile::FindValue(std::string_view key, const std::string& tag, const std::string& path,
                                        const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  if (!doc) return std::nullopt;
  const auto it = doc->find(std::string(key));
  if (it == doc->end()) return std::nullopt;
  if (!it->is_object() || !it->contains("value"))
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "key " + Quoted(key) + " holds no stored value");
  if (const auto t = it->find("__type"); t != it->end()) {
    const std::string stored = t->is_string() ? t->get<std::string>() : std::string("?");
    if (!TagMatches(stored, tag))
      throw WrongType(key, tag, path, "the stored value is of type " + Quoted(stored));
  }
  return std::move((*it)["value"]);
}

SaveError SaveFile::WrongType(std::string_view key, const std::string& tag, const std::string& path,
                              const std::string& why) {
  return SaveError(SaveErrorKind::WrongType,
                   Where(path) + "key " + Quoted(key) + " cannot be read as " + Quoted(tag) + ": " + why);
}

bool SaveFile::KeyExists(std::string_view key, const std::string& path, const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  return doc && doc->contains(std::string(key));
}

void SaveFile::DeleteKey(std::string_view key, const std::string& path, const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  if (!doc || doc->erase(std::string(key)) == 0) return;
  WriteDocument(path, *doc, settings);
}

void SaveFile::DeleteFile(const std::string& path) {
  // The backup goes too: left behind, the next read would restore it and
  // bring the deleted data back.
  for (const std::string& file : {path, path + ".tmp.bak"})
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      throw SaveError(SaveErrorKind::Io, "cannot delete " + Quoted(file) + ": " + std::strerror(errno));
}

}  // namespace qel::save
